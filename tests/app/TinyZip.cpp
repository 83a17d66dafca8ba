/*
 * Builds a zip archive in a string, field by field, without compression. One loop over the items
 * fills two buffers: the archive, which gets each local header with its name and data, and the
 * central directory, whose records repeat those fields and add the header's offset. After the loop
 * the directory is appended, and an end record saying where it starts and how long it is closes
 * the archive.
 */
#include "tests/app/TinyZip.h"

#include <cstdint>

namespace qw::test {
namespace {

// Bitwise CRC-32 as zip uses it. 0u - (crc & 1u) is all ones when the low bit is set and zero
// otherwise, so the polynomial is mixed in without a branch.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // unsigned char keeps a byte such as 0xE9 from being sign-extended into the upper 24 bits.
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// Low half first, as zip is little-endian: 0x04034b50 comes out as 50 4B 03 04.
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// 2021-06-15 12:30:00 in DOS form.
constexpr unsigned kDosTime = (12 << 11) | (30 << 5);
constexpr unsigned kDosDate = ((2021 - 1980) << 9) | (6 << 5) | 15;

}  // namespace

std::string makeStoredZip(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out;
    std::string central;
    for (const auto& [name, data] : items) {
        // Taken before the local header is written, as the central record must point at that
        // header's first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(data);
        const std::uint32_t size = static_cast<std::uint32_t>(data.size());

        put32(out, 0x04034b50);  // local header
        put16(out, 10);          // version needed
        put16(out, 0);           // flags
        put16(out, 0);           // method: stored
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<unsigned>(name.size()));
        put16(out, 0);  // extra length
        out += name;
        out += data;

        put32(central, 0x02014b50);  // central record
        put16(central, 20);          // made by: DOS
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, kDosTime);
        put16(central, kDosDate);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<unsigned>(name.size()));
        put16(central, 0);     // extra length
        put16(central, 0);     // comment length
        put16(central, 0);     // disk
        put16(central, 0);     // internal attributes
        put32(central, 0x20);  // external attributes: archive bit
        put32(central, offset);
        central += name;
    }
    // Read before the directory is appended; afterwards out.size() would be the directory's end.
    const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);  // end of central directory
    put16(out, 0);
    put16(out, 0);
    // Items on this disk, then in total, in 16 bits each: at most 65535.
    put16(out, static_cast<unsigned>(items.size()));
    put16(out, static_cast<unsigned>(items.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

}  // namespace qw::test
