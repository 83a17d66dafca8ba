/*
 * Assembles a ZIP archive in memory, field by field, so that single fields can be made to disagree
 * with the rest. buildZip goes through the items once: each local header and its data are appended
 * to the archive, while the matching central record collects in a second string. That string
 * follows the last item, and the end records come after it. Offsets are the archive's size at the
 * moment a record begins, so moving an append changes what they point to.
 */
#include "tests/support/ZipBuilder.h"

#include <zlib.h>

#include <stdexcept>

namespace qw::test {
namespace {

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The low half goes first, so the bytes are little-endian on any host: 0x04034b50 comes out as 50
// 4B 03 04, which begins with "PK".
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Negative window bits make zlib write a bare deflate stream without its own header and checksum,
// as ZIP entries require. The buffer is sized by deflateBound, so a single call with Z_FINISH can
// complete the stream, and anything but Z_STREAM_END is an error.
std::string deflateRaw(const std::string& data) {
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate");
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The traditional PKWARE stream cipher, left at its starting keys because no password is mixed in.
// The keys advance with each byte, so every item needs a new object and its bytes must pass
// through in file order.
class Keys {
  public:
    unsigned char encrypt(unsigned char plain) {
        // With the starting keys t is 0x7892, and bits 8 to 15 of 0x7892 * 0x7893 are 0xAB, so a
        // first plain byte '0' (0x30) becomes 0x9B.
        const std::uint32_t t = (k_[2] | 2) & 0xFFFF;
        const auto c = static_cast<unsigned char>(plain ^ ((t * (t ^ 1)) >> 8));
        // The keys advance on the plain byte, not the encrypted one. A reader does the same after
        // decrypting, which keeps both sides in step.
        update(plain);
        return c;
    }

  private:
    static std::uint32_t crc(std::uint32_t v, unsigned char c) {
        return static_cast<std::uint32_t>(get_crc_table()[(v ^ c) & 0xFF]) ^ (v >> 8);
    }
    void update(unsigned char c) {
        k_[0] = crc(k_[0], c);
        k_[1] = (k_[1] + (k_[0] & 0xFF)) * 134775813u + 1;
        k_[2] = crc(k_[2], static_cast<unsigned char>(k_[1] >> 24));
    }
    std::uint32_t k_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace

std::string utBlock(std::uint8_t flags, const std::vector<std::int32_t>& times) {
    std::string data(1, static_cast<char>(flags));
    for (std::int32_t t : times) put32(data, static_cast<std::uint32_t>(t));
    // The tag is written low byte first and so reads "UT" in the archive. One time gives 5 bytes
    // of data: the flags and four for the time.
    return extraBlock(0x5455, data);
}

std::string extraBlock(std::uint16_t tag, const std::string& data) {
    std::string out;
    put16(out, tag);
    // The length counts the data alone, without the four bytes of tag and length.
    put16(out, static_cast<std::uint32_t>(data.size()));
    return out + data;
}

ZipItem zipItem(const std::string& name, const std::string& data, std::uint16_t method) {
    ZipItem item;
    item.name = name;
    item.data = data;
    item.method = method;
    return item;
}

ZipItem dosStoredItem(const std::string& name, const std::string& data) {
    ZipItem item;
    item.name = name;
    item.data = data;
    item.method = 0;
    // The high byte, the host, is 0 for DOS, so readers take the attributes as DOS ones and look
    // for no Unix mode.
    item.versionMadeBy = 20;
    item.externalAttributes = 0x20;
    item.dosDateTime = 0x52CF63C0;
    return item;
}

std::string buildZip(const std::vector<ZipItem>& items, const ZipEnd& end) {
    std::string archive;
    std::string central;
    for (const ZipItem& item : items) {
        const std::uint32_t crc = item.crc
                                      ? *item.crc
                                      : static_cast<std::uint32_t>(crc32(
                                            0L, reinterpret_cast<const Bytef*>(item.data.data()),
                                            static_cast<uInt>(item.data.size())));
        // Only method 8 is compressed. Any other number goes into the headers with the data left
        // as it is.
        std::string stored = item.method == 8 ? deflateRaw(item.data) : item.data;
        std::uint16_t flags = item.flags;
        if (item.encrypt) {
            flags |= 1;
            Keys keys;
            std::string header = "0123456789A";
            // The twelfth header byte lets a reader test the password early. It is normally the
            // CRC's top byte, but with flag bit 3 the CRC comes after the data, so the time's high
            // byte stands in: 0x60 for the default 0x5A2C6000.
            unsigned char check = (flags & 8)
                                      ? static_cast<unsigned char>((item.dosDateTime >> 8) & 0xFF)
                                      : static_cast<unsigned char>(crc >> 24);
            if (item.wrongCheckByte) check ^= 0x5A;
            header += static_cast<char>(check);
            std::string encrypted;
            // Header and data share one key stream, and the 12 header bytes count towards the
            // compressed size.
            for (char c : header + stored)
                encrypted += static_cast<char>(keys.encrypt(static_cast<unsigned char>(c)));
            stored = encrypted;
        }
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const bool descriptor = (flags & 8) != 0;
        std::string zip64Block;
        if (item.zip64Sizes) {
            std::string sizes;
            // The zip64 block holds the uncompressed size first, the reverse of the order in the
            // headers.
            put64(sizes, item.data.size());
            put64(sizes, stored.size());
            zip64Block = extraBlock(0x0001, sizes);
        }
        const std::string localExtra = item.localExtra + zip64Block;
        const std::string centralExtra = item.centralExtra + zip64Block;
        auto sizeField = [&](std::size_t size) {
            return item.zip64Sizes ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
        };

        std::string local;
        put32(local, 0x04034b50);
        put16(local, 20);
        put16(local, flags);
        // This override and the one for the extra length change the local header only. The central
        // record and the bytes that follow keep the real values, so the two can contradict each
        // other.
        put16(local, item.localMethod ? *item.localMethod : item.method);
        put32(local, item.dosDateTime);
        // With flag bit 3 the CRC and sizes are zero here and follow the data in a descriptor. The
        // central record carries them either way.
        put32(local, descriptor ? 0 : crc);
        put32(local, descriptor ? 0 : sizeField(stored.size()));
        put32(local, descriptor ? 0 : sizeField(item.data.size()));
        put16(local, static_cast<std::uint32_t>(item.name.size()));
        put16(local, item.localExtraLength ? *item.localExtraLength
                                           : static_cast<std::uint32_t>(localExtra.size()));
        archive += local + item.name + localExtra + stored;
        if (descriptor) {
            put32(archive, 0x08074b50);
            put32(archive, crc);
            put32(archive, static_cast<std::uint32_t>(stored.size()));
            put32(archive, static_cast<std::uint32_t>(item.data.size()));
        }

        put32(central, 0x02014b50);
        put16(central, item.versionMadeBy);
        put16(central, 20);
        put16(central, flags);
        put16(central, item.method);
        put32(central, item.dosDateTime);
        put32(central, crc);
        put32(central, sizeField(stored.size()));
        put32(central, sizeField(item.data.size()));
        put16(central, static_cast<std::uint32_t>(item.name.size()));
        put16(central, static_cast<std::uint32_t>(centralExtra.size()));
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, item.externalAttributes);
        put32(central, offset);
        central += item.name + centralExtra;
    }
    const auto centralOffset = static_cast<std::uint32_t>(archive.size());
    archive += central;
    const std::uint64_t count = end.itemCount ? *end.itemCount : items.size();
    if (end.zip64) {
        const auto recordOffset = static_cast<std::uint64_t>(archive.size());
        put32(archive, 0x06064b50);
        // The count leaves out the signature and this field itself: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(archive, 44);  // size of the rest of the record
        put16(archive, 45);  // version made by
        put16(archive, 45);  // version needed
        put32(archive, 0);   // this disk
        put32(archive, 0);   // disk of the central directory
        put64(archive, count);
        put64(archive, count);
        put64(archive, central.size());
        put64(archive, centralOffset);
        // The locator has a fixed size and sits directly before the classic end record, so a
        // reader can step back to it and find the zip64 record by its offset.
        put32(archive, 0x07064b50);
        put32(archive, 0);
        put64(archive, recordOffset);
        put32(archive, 1);  // disks
    }
    // With zip64 the classic fields hold only markers that send the reader to the zip64 record.
    auto classic = [&](std::uint64_t value, std::uint32_t marker) {
        return end.zip64 ? marker : static_cast<std::uint32_t>(value);
    };
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, classic(count, 0xFFFF));
    put16(archive, classic(count, 0xFFFF));
    put32(archive, classic(central.size(), 0xFFFFFFFFu));
    put32(archive, classic(centralOffset, 0xFFFFFFFFu));
    put16(archive, 0);
    return archive;
}

}  // namespace qw::test
