#include "zip/ZipItemData.h"

#include <zlib.h>

#include <vector>

namespace qw::zip {
namespace {

constexpr std::size_t kEncryptionHeaderBytes = 12;

// Traditional PKWARE decryption (ZIP application note, section 6.1).
class PkwareKeys {
  public:
    PkwareKeys() : table_(get_crc_table()) {}

    unsigned char decrypt(unsigned char c) {
        const std::uint32_t t = (keys_[2] | 2) & 0xFFFF;
        const auto plain = static_cast<unsigned char>(c ^ ((t * (t ^ 1)) >> 8));
        update(plain);
        return plain;
    }

    void decrypt(unsigned char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) data[i] = decrypt(data[i]);
    }

  private:
    std::uint32_t crc(std::uint32_t value, unsigned char c) const {
        return static_cast<std::uint32_t>(table_[(value ^ c) & 0xFF]) ^ (value >> 8);
    }

    void update(unsigned char c) {
        keys_[0] = crc(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
    }

    const z_crc_t* table_;
    std::uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Raw (still compressed, still encrypted) bytes of the open item, decrypted.
class RawSource {
  public:
    RawSource(unzFile archive, bool encrypted) : archive_(archive), encrypted_(encrypted) {}

    // Bytes read (0 at the item's end), or -1 when the library reports an error.
    int read(unsigned char* buffer, std::size_t size) {
        const int got = unzReadCurrentFile(archive_, buffer, static_cast<unsigned>(size));
        if (got < 0) return -1;
        if (encrypted_) keys_.decrypt(buffer, static_cast<std::size_t>(got));
        return got;
    }

    // Fills `size` bytes unless the item ends first; false then or on an error.
    bool readFully(unsigned char* buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const int got = read(buffer + done, size - done);
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

  private:
    unzFile archive_;
    bool encrypted_;
    PkwareKeys keys_;
};

// Counts and checksums the output, and refuses to pass more than the item holds.
class CheckedSink {
  public:
    CheckedSink(const ChunkSink& sink, std::uint64_t expected) : sink_(sink), expected_(expected) {}

    ZipResult put(const unsigned char* data, std::size_t size) {
        if (size == 0) return Success;
        if (size > expected_ - written_) return ArchiveCorrupt;
        crc_ = crc32(crc_, data, static_cast<uInt>(size));
        written_ += size;
        return sink_(data, size) ? Success : FileWriteFailed;
    }

    ZipResult finish(std::uint32_t expectedCrc) const {
        return written_ == expected_ && crc_ == expectedCrc ? Success : ArchiveCorrupt;
    }

  private:
    const ChunkSink& sink_;
    std::uint64_t expected_;
    std::uint64_t written_ = 0;
    uLong crc_ = crc32(0L, Z_NULL, 0);
};

ZipResult copyStored(RawSource& source, CheckedSink& out, std::vector<unsigned char>& buffer) {
    for (;;) {
        const int got = source.read(buffer.data(), kChunkBytes);
        if (got < 0) return InflateFailed;
        if (got == 0) return Success;
        const ZipResult put = out.put(buffer.data(), static_cast<std::size_t>(got));
        if (put != Success) return put;
    }
}

ZipResult copyDeflated(RawSource& source, CheckedSink& out, std::vector<unsigned char>& input,
                       std::vector<unsigned char>& output) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return InflateFailed;
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};

    for (;;) {
        if (stream.avail_in == 0) {
            const int got = source.read(input.data(), kChunkBytes);
            // The raw data ending before the deflate stream does is a damaged item.
            if (got <= 0) return InflateFailed;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(kChunkBytes);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return InflateFailed;
        const ZipResult put = out.put(output.data(), kChunkBytes - stream.avail_out);
        if (put != Success) return put;
        if (rc == Z_STREAM_END) return Success;
    }
}

}  // namespace

ZipResult copyItemData(unzFile archive, const ItemFacts& facts, const ChunkSink& sink) {
    const bool encrypted = (facts.flags & 1) != 0;
    RawSource source(archive, encrypted);
    std::vector<unsigned char> input(kChunkBytes);

    if (encrypted) {
        unsigned char header[kEncryptionHeaderBytes];
        if (!source.readFully(header, sizeof header)) return InflateFailed;
        // With a data descriptor (flag bit 3) the CRC is not known when the header is
        // written, so the high byte of the DOS time stands in for it.
        const unsigned char check =
            (facts.flags & 8) ? static_cast<unsigned char>((facts.dosDateTime >> 8) & 0xFF)
                              : static_cast<unsigned char>(facts.crc >> 24);
        if (header[kEncryptionHeaderBytes - 1] != check) return PasswordRequired;
    }

    CheckedSink out(sink, facts.uncompressedSize);
    ZipResult result = Success;
    if (facts.method == 0) {
        result = copyStored(source, out, input);
    } else {
        std::vector<unsigned char> output(kChunkBytes);
        result = copyDeflated(source, out, input, output);
    }
    return result == Success ? out.finish(facts.crc) : result;
}

}  // namespace qw::zip
