/*
 * Checks the block map, which describes a file by a weak and a strong checksum for each block, and
 * the checksums it is made of. Maps are built from string sources, written to bytes and parsed
 * back against the length the file is listed with. A map is built only from a source of exactly
 * the stated length and parsed only if its header, its size and the listed length agree.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "delta/BlockMap.h"
#include "delta/Checksums.h"
#include "tests/delta/StringSources.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

using test::noise;
using test::StringSource;

// The cases fit the smallest power of two from 2048 to 65536 that gives at most 24576 blocks. 48
// MiB / 2048 is exactly 24576, so one byte more doubles the block. At 1 TiB the upper bound holds
// and the number of blocks grows instead.
TEST(BlockSize, GrowsWithTheFileWithinItsBounds) {
    const struct {
        std::uint64_t fileSize;
        std::uint32_t blockSize;
    } cases[] = {
        {0, 2048},
        {1024 * 1024, 2048},
        {48ull << 20, 2048},
        {(48ull << 20) + 1, 4096},
        {128ull << 20, 8192},
        {(128ull << 20) + 1024, 8192},
        {1ull << 30, 65536},
        {1ull << 40, 65536},
    };
    for (const auto& c : cases) EXPECT_EQ(blockSizeFor(c.fileSize), c.blockSize) << c.fileSize;
}

TEST(RollingChecksum, RollingGivesTheSumOfEachWindow) {
    // The run of zeros after the noise makes windows pass from mixed bytes to all equal ones,
    // where a sum that drifted would no longer match.
    const std::string data = noise(10000) + std::string(5000, '\0');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    for (std::size_t window : {1u, 7u, 2048u}) {
        RollingChecksum sum;
        sum.reset(bytes, window);
        // The bound is strict because roll reads bytes[at + window], the byte after the current
        // window. Each sum is compared with a fresh one before it moves on.
        for (std::size_t at = 0; at + window < data.size(); ++at) {
            ASSERT_EQ(sum.value(), weakChecksum(bytes + at, window)) << window << " at " << at;
            sum.roll(bytes[at], bytes[at + window]);
        }
    }
}

TEST(StrongChecksum, EveryByteAndTheLengthCount) {
    std::string data = noise(4096);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::uint64_t original = strongChecksum(bytes, data.size());
    EXPECT_NE(strongChecksum(bytes, data.size() - 1), original);
    // Flips one bit at the first byte, on both sides of a 32-byte boundary, and near and at the
    // end, so a loop that skips its tail is noticed.
    for (std::size_t at : {0u, 1u, 31u, 32u, 4000u, 4095u}) {
        std::string changed = data;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_NE(
            strongChecksum(reinterpret_cast<const std::uint8_t*>(changed.data()), data.size()),
            original)
            << at;
    }
    // Both inputs are zeros throughout, so only their length can make the sums differ.
    const std::string zeros(4096, '\0');
    const auto* z = reinterpret_cast<const std::uint8_t*>(zeros.data());
    EXPECT_NE(strongChecksum(z, 2048), strongChecksum(z, 2040));
}

TEST(BlockMap, ReadsBackWhatItWrites) {
    for (std::size_t size : {0u, 1u, 2048u, 2049u, 1000000u}) {
        const std::string file = noise(size);
        // Pieces of 777 bytes do not divide a block of 2048, so blocks have to be put together
        // across reads.
        StringSource source(file, 777);
        const std::optional<BlockMap> map = buildBlockMap(source, size);
        ASSERT_TRUE(map) << size;
        // Rounds up, since a short last block counts: 0 bytes give 0 blocks, 2048 give 1 and 2049
        // give 2.
        EXPECT_EQ(map->blockCount(), (size + 2047) / 2048);
        const std::string bytes = blockMapBytes(*map);
        EXPECT_LE(bytes.size(), blockMapSizeLimit(size));
        const std::optional<BlockMap> back = parseBlockMap(bytes, size);
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(back->blockSize, map->blockSize);
        EXPECT_EQ(back->weak, map->weak);
        EXPECT_EQ(back->strong, map->strong);
    }
}

// One byte too few and one too many are both refused. Each try has its own source, because reading
// uses a source up.
TEST(BlockMap, ASourceOfAnotherLengthGivesNoMap) {
    const std::string file = noise(5000);
    StringSource shorter(file);
    EXPECT_FALSE(buildBlockMap(shorter, 5001));
    StringSource longer(file);
    EXPECT_FALSE(buildBlockMap(longer, 4999));
}

TEST(BlockMap, AnythingButAMapOfTheListedFileIsRefused) {
    const std::string file = noise(10000);
    StringSource source(file);
    const std::string good = blockMapBytes(*buildBlockMap(source, file.size()));
    // Overwrites a header field in a copy, lowest byte first: the version at 8, the block size at
    // 12 and the file length at 16.
    const auto patched = [&good](std::size_t at, std::uint64_t value, int bytes) {
        std::string changed = good;
        for (int i = 0; i < bytes; ++i)
            changed[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return changed;
    };
    // In the case with the huge length, the map and the listed length agree on 1 << 60, so
    // comparing those two is not enough: the number of blocks must be checked against the bytes
    // really there.
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t fileSize;
    } cases[] = {
        {"empty", "", 10000},
        {"header alone", good.substr(0, 24), 10000},
        {"another magic", "X" + good.substr(1), 10000},
        {"a later version", patched(8, 2, 4), 10000},
        {"block size no power of two", patched(12, 3000, 4), 10000},
        {"block size too small", patched(12, 1024, 4), 10000},
        {"block size too large", patched(12, 131072, 4), 10000},
        {"another file length in the map", patched(16, 9999, 8), 10000},
        {"another listed length", good, 10001},
        {"a huge length with few blocks", patched(16, 1ull << 60, 8), 1ull << 60},
        {"one block short", good.substr(0, good.size() - 12), 10000},
        {"a byte short", good.substr(0, good.size() - 1), 10000},
        {"a byte more", good + "x", 10000},
    };
    for (const auto& c : cases) EXPECT_FALSE(parseBlockMap(c.bytes, c.fileSize)) << c.name;
    // 10000 bytes make 5 blocks of 2048, the last one short. With 12 bytes for each after a
    // 24-byte header, that is 84.
    EXPECT_EQ(blockMapSizeLimit(10000), 24u + 5 * 12);
    EXPECT_LE(blockMapSizeLimit(1ull << 50), kMostBlockMapBytes);
    // The unchanged map is accepted, so the refusals above come from the changes.
    EXPECT_TRUE(parseBlockMap(good, 10000));
}

}  // namespace
}  // namespace qw
