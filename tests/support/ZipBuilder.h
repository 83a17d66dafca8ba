#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw::test {

// One item of a hand-made archive. Every field that a test may want to get wrong
// can be set on its own, so damaged and unusual archives stay small and readable.
struct ZipItem {
    std::string name;
    std::string data;                      // uncompressed content
    std::uint16_t method = 8;              // 0 stored, 8 deflated, anything else kept as given
    std::uint16_t versionMadeBy = 0x0314;  // host 3 (Unix)
    std::uint32_t externalAttributes = 0100644u << 16;
    std::uint32_t dosDateTime = 0x5A2C6000;  // 2025-01-12 12:00:00
    std::string localExtra;
    std::uint16_t flags = 0;
    bool encrypt = false;  // PKWARE with the unkeyed keys
    bool wrongCheckByte = false;
    std::optional<std::uint32_t> crc;  // overrides the data's CRC-32 in both records
    std::optional<std::uint16_t> localMethod;
    std::optional<std::uint16_t> localExtraLength;
    std::string centralExtra;
    // Both headers mark both sizes 0xFFFFFFFF and carry them in a zip64 block, as
    // writers do that cannot know the sizes before the data.
    bool zip64Sizes = false;
};

// How the archive ends. A zip64 end record and its locator come before the classic
// end record, whose counts then read 0xFFFF.
struct ZipEnd {
    std::optional<std::uint64_t> itemCount;  // the count the end records claim
    bool zip64 = false;
};

std::string buildZip(const std::vector<ZipItem>& items, const ZipEnd& end = {});

// An item with the builder's defaults (a Unix zip tool's).
ZipItem zipItem(const std::string& name, const std::string& data, std::uint16_t method = 8);

// A stored item as a DOS zip tool writes it: archive bit set, no Unix mode, a fixed
// date (2021-06-15 12:30:00). What update servers commonly deliver.
ZipItem dosStoredItem(const std::string& name, const std::string& data);

// A "UT" extra block with the given flags and times (one per set flag).
std::string utBlock(std::uint8_t flags, const std::vector<std::int32_t>& times);
// Any other extra block.
std::string extraBlock(std::uint16_t tag, const std::string& data);

// Unix mode in the upper half of the external attributes.
constexpr std::uint32_t unixMode(std::uint32_t mode) { return mode << 16; }

}  // namespace qw::test
