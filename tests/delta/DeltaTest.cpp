/*
 * Checks updating a file from an older copy, from the block map to the finished bytes. The map of
 * the target is matched against the base, the blocks not found become byte ranges, a range source
 * delivers them, and the assembler joins them in order with what it reads from the base. Further
 * tests feed the assembler pieces out of order, give the matcher maps that lie, and share a fixed
 * amount of memory among takers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "delta/BlockMap.h"
#include "delta/BlockMatcher.h"
#include "delta/Checksums.h"
#include "delta/DeltaAssembler.h"
#include "delta/MapMemory.h"
#include "platform/Files.h"
#include "tests/delta/StringSources.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

using test::noise;
using test::StringRangeSource;
using test::StringSource;

// 512 full blocks and one of 777 bytes, 513 in all.
constexpr std::size_t kFileSize = 1024 * 1024 + 777;  // 2 KiB blocks, a short last one
constexpr std::size_t kBlock = 2048;

// Shifted by 13 bytes and with bits flipped, so the result does not line up with noise of the same
// size even if noise gives the same bytes on each call.
std::string unrelated(std::size_t size) {
    std::string bytes = noise(size + 13).substr(13);
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
    return bytes;
}

// Inverting changes every byte in the range, which a random value might not. Inverting twice
// restores the byte, so nested calls need ranges that do not overlap. A range past the end is cut
// off.
std::string rewritten(std::string bytes, std::size_t at, std::size_t length) {
    for (std::size_t i = at; i < at + length && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    return bytes;
}

struct Outcome {
    std::string assembled;
    std::uint64_t fetched = 0;
    std::uint64_t reused = 0;
    bool finished = false;
    std::vector<ByteRange> asked;
};

// Matches `base` against the map of `target`, fetches what is missing from `target`
// through `answer`, and assembles.
Outcome update(const std::string& base, const std::string& target,
               StringRangeSource::Answer answer = StringRangeSource::Answer::Ranges) {
    Outcome outcome;
    StringSource mapSource(target);
    const std::optional<BlockMap> map = buildBlockMap(mapSource, target.size());
    EXPECT_TRUE(map);
    // The base arrives in pieces of 100000 bytes, which is no multiple of the block size, so
    // matches have to be found across the edges of reads.
    StringSource baseSource(base, 100000);
    const std::optional<BlockMatch> match = matchBlocks(baseSource, *map, [] { return true; });
    EXPECT_TRUE(match);
    outcome.reused = match->reusedBytes;

    test::ScratchFolder folder;
    test::writeFile(folder.at("base"), base);
    // The matcher read the base as a stream, but the assembler goes back to the places it found,
    // so it gets a real opened file with the same bytes.
    OpenedFile opened = systemFileSystem().open(folder.at("base"), FileOpenOptions::readShared());
    EXPECT_TRUE(opened);
    DeltaAssembler assembler(*opened.file, *map, *match,
                             [&outcome](const char* data, std::size_t size) {
                                 outcome.assembled.append(data, size);
                                 return true;
                             });
    const std::vector<ByteRange> ranges = missingRanges(*map, *match);
    StringRangeSource source(target, answer);
    bool fetched = true;
    // With nothing missing, no request is made, and finish alone has to write the whole file from
    // the base.
    if (!ranges.empty())
        fetched = source.fetch(ranges, target.size(), assembler) != RangeSource::Result::Failed;
    // finish runs only after a fetch that did not fail. A whole-file answer counts as success,
    // like ranges.
    outcome.finished = fetched && assembler.finish();
    outcome.fetched = source.bytesReceived();
    outcome.asked = source.asked;
    return outcome;
}

TEST(Delta, EachEditCostsAboutWhatChanged) {
    const std::string old = noise(kFileSize);
    std::string scattered = old;
    // Edits of 64 bytes lie 26000 apart, so no block holds two of them. Each touches at most two
    // blocks, which gives the limit of 40 * 2 blocks below.
    for (std::size_t i = 0; i < 40; ++i) scattered = rewritten(scattered, 1000 + i * 26000, 64);
    // Target blocks are looked for at any offset of the base, so an insert costs the block it
    // falls in and not everything after it. 100 bytes put in at 1000 touch block 0 alone; the
    // other allowed block leaves room for the short one at the end, whose bounds have shifted.
    const struct {
        const char* name;
        std::string base;
        std::string target;
        std::uint64_t mostFetched;
    } cases[] = {
        {"no change", old, old, 0},
        {"insert near the start", old, old.substr(0, 1000) + noise(100) + old.substr(1000),
         2 * kBlock},
        {"delete in the middle", old, old.substr(0, 300000) + old.substr(300100), 2 * kBlock},
        {"1 % rewritten in one place", old, rewritten(old, 500000, kFileSize / 100),
         kFileSize / 100 + 2 * kBlock},
        {"scattered edits", old, scattered, 40 * 2 * kBlock},
        {"insert and rewrite", old,
         rewritten(old.substr(0, 1000) + noise(1024) + old.substr(1000), 700000, 10000),
         10000 + 4 * kBlock},
        {"moved halves", old, old.substr(kFileSize / 2) + old.substr(0, kFileSize / 2), 3 * kBlock},
        {"the end grows", old, old + noise(5000), 5000 + 2 * kBlock},
        {"the end shrinks", old, old.substr(0, kFileSize - 5000), kBlock},
        {"base empty", "", old, kFileSize},
        {"base shorter", old.substr(0, kFileSize / 2), old, kFileSize / 2 + kBlock},
        {"base unrelated", unrelated(kFileSize), old, kFileSize},
        {"repeated blocks", std::string(kFileSize, '\0'), std::string(kFileSize + 5, '\0'), kBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = update(c.base, c.target);
        EXPECT_TRUE(outcome.finished);
        // Compared inside EXPECT_TRUE so that a failure does not print two strings of a megabyte.
        EXPECT_TRUE(outcome.assembled == c.target);
        EXPECT_LE(outcome.fetched, c.mostFetched);
        // Every byte of the target is either reused or fetched, and none is counted twice.
        EXPECT_EQ(outcome.reused + outcome.fetched, c.target.size());
    }
}

// Blocks 10 to 12 are rewritten whole and become one range of 6144 bytes at 20480. The 10 bytes
// changed inside block 100 cost that whole block, and the range starts at the block and not at the
// change.
TEST(Delta, NeighbouringMissingBlocksAreOneRange) {
    const std::string old = noise(kFileSize);
    const std::string target =
        rewritten(rewritten(old, 10 * kBlock, 3 * kBlock), 100 * kBlock + 5, 10);
    const Outcome outcome = update(old, target);
    ASSERT_EQ(outcome.asked.size(), 2u);
    EXPECT_EQ(outcome.asked[0].offset, 10 * kBlock);
    EXPECT_EQ(outcome.asked[0].length, 3 * kBlock);
    EXPECT_EQ(outcome.asked[1].offset, 100 * kBlock);
    EXPECT_EQ(outcome.asked[1].length, kBlock);
}

TEST(Delta, AServerThatSendsMoreStillMakesTheFile) {
    const std::string old = noise(kFileSize);
    // The edits fall in blocks 2 and 439. A merged answer therefore also brings the blocks between
    // them, which the base already has, and the assembler must still write each byte once.
    const std::string target = rewritten(rewritten(old, 5000, 100), 900000, 100);
    for (const auto answer :
         {StringRangeSource::Answer::Merged, StringRangeSource::Answer::WholeFile}) {
        const Outcome outcome = update(old, target, answer);
        EXPECT_TRUE(outcome.finished);
        EXPECT_TRUE(outcome.assembled == target);
    }
}

TEST(Delta, AFetchThatBreaksOffLeavesTheFileUnfinished) {
    const std::string old = noise(kFileSize);
    const std::string target = rewritten(rewritten(old, 5000, 100), 900000, 100);
    // The first range arrives before the source fails. finish is then not called, so the output
    // stops short of the target.
    const Outcome outcome = update(old, target, StringRangeSource::Answer::Fail);
    EXPECT_FALSE(outcome.finished);
    EXPECT_LT(outcome.assembled.size(), target.size());
}

// A source that breaks the order it promised: each piece is refused.
TEST(DeltaAssembler, PiecesThatDoNotFitStopTheFetch) {
    const std::string old = noise(20000);
    const std::string target = rewritten(old, 8192, 100);  // block 4 of 2 KiB
    StringSource mapSource(target);
    const BlockMap map = *buildBlockMap(mapSource, target.size());
    StringSource baseSource(old);
    const BlockMatch match = *matchBlocks(baseSource, map, [] { return true; });
    test::ScratchFolder folder;
    test::writeFile(folder.at("base"), old);
    // After the missing block, output has reached 10240, so pieces at 8000 and 10000 come too
    // late. 19990 + 20 passes the end at 20000. A piece at 12000 without block 4 before it leaves
    // bytes at 8192 that the base cannot supply.
    const struct {
        const char* name;
        std::vector<std::pair<std::uint64_t, std::size_t>> pieces;  // offset, length
        bool accepted;
    } cases[] = {
        {"the missing block", {{8192, 2048}}, true},
        {"backwards", {{8192, 2048}, {8000, 10}}, false},
        {"overlapping", {{8192, 2048}, {10000, 10}}, false},
        {"past the end", {{8192, 2048}, {19990, 20}}, false},
        {"a hole left before the piece", {{12000, 10}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedFile base = systemFileSystem().open(folder.at("base"), FileOpenOptions::readShared());
        std::string out;
        DeltaAssembler assembler(*base.file, map, match,
                                 [&out](const char* data, std::size_t size) {
                                     out.append(data, size);
                                     return true;
                                 });
        // Must come before the first piece; false says that ranges follow and not the whole file.
        ASSERT_TRUE(assembler.begin(false));
        bool accepted = true;
        // Once a piece is refused, the && keeps the rest from the assembler, as a source stops at
        // the first refusal.
        for (const auto& [offset, length] : c.pieces)
            accepted = accepted && assembler.bytes(offset, target.data() + offset, length);
        EXPECT_EQ(accepted, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(assembler.finish());
            EXPECT_TRUE(out == target);
        }
    }
}

// The base equals the target, so a result would be easy to find; the answer of keepGoing alone
// prevents it.
TEST(BlockMatcher, StopsWhenAskedTo) {
    const std::string old = noise(kFileSize);
    StringSource mapSource(old);
    const BlockMap map = *buildBlockMap(mapSource, old.size());
    StringSource baseSource(old);
    EXPECT_FALSE(matchBlocks(baseSource, map, [] { return false; }));
}

// Maps whose hash holds (an unsigned index, a key holder) but that say anything: the
// work stays bounded by the base, and a map that would cost more gives up.
TEST(BlockMatcher, HostileMapsCostTheBaseNotTheMap) {
    const std::string zeros(kFileSize, '\0');
    const std::uint32_t zeroWeak =
        weakChecksum(reinterpret_cast<const std::uint8_t*>(zeros.data()), kBlock);
    const std::uint64_t zeroStrong =
        strongChecksum(reinterpret_cast<const std::uint8_t*>(zeros.data()), kBlock);
    StringSource zeroSource(zeros);
    const BlockMap honest = *buildBlockMap(zeroSource, zeros.size());
    // Every block with the weak checksum of zeros, and a strong one of none.
    BlockMap proposedEverywhere = honest;
    // Each block gets its own strong value, so finding one would not settle the others.
    for (std::size_t i = 0; i < proposedEverywhere.blockCount(); ++i) {
        proposedEverywhere.weak[i] = zeroWeak;
        proposedEverywhere.strong[i] = 0x5EED0000 + i;
    }
    // The same, but one block really is zeros: found once, the others proposed along.
    BlockMap oneConfirmed = proposedEverywhere;
    // Only block 100 can be confirmed, so the expected reuse is one block of 2048 bytes although
    // all weak checksums agree.
    oneConfirmed.strong[100] = zeroStrong;
    const struct {
        const char* name;
        // A reference, so the maps above must outlive the table.
        const BlockMap& map;
        // After this many questions keepGoing says no; 0: never.
        int stopAfter;
        MatchEnd end;
        std::uint64_t reused;
    } cases[] = {
        {"all blocks alike, all found at once", honest, 0, MatchEnd::Matched, zeros.size()},
        {"every block proposed at every offset, none confirmed", proposedEverywhere, 0,
         MatchEnd::GaveUp, 0},
        {"every block proposed, one confirmed", oneConfirmed, 0, MatchEnd::Matched, kBlock},
        // The base is read in one piece: asked between lookups, not only between reads.
        {"Cancel while every offset is tried", proposedEverywhere, 3, MatchEnd::Stopped, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringSource base(zeros);
        int asked = 0;
        MatchEnd end = MatchEnd::Matched;
        // With stopAfter 3 the count goes 1, 2, 3 and the third question gets no. With 0 the first
        // test already answers yes and nothing is counted.
        const std::optional<BlockMatch> match = matchBlocks(
            base, c.map, [&] { return c.stopAfter == 0 || ++asked < c.stopAfter; }, &end);
        EXPECT_EQ(end, c.end);
        // Giving up and being stopped both return no match, so end is what tells the caller which
        // it was.
        EXPECT_EQ(match.has_value(), c.end == MatchEnd::Matched);
        if (match) {
            EXPECT_EQ(match->reusedBytes, c.reused);
        }
    }
}

TEST(MapMemory, TakenInTurnNeverPastItsCapacity) {
    MapMemory memory(100);
    const std::atomic<bool> go{false};
    const std::atomic<bool> cancelled{true};
    // Refused at once with no cancel set: waiting could never help, and this single thread would
    // hang here.
    EXPECT_FALSE(memory.take(101, go));  // more than there is: never held
    std::optional<MapMemory::Grant> first = memory.take(60, go);
    ASSERT_TRUE(first);
    // Waits for memory that is held; Cancel ends the wait and leaves the turn to the next.
    EXPECT_FALSE(memory.take(60, cancelled));
    // 60 + 40 is exactly the capacity, so this must be granted without a wait. It also shows that
    // the cancelled request left nothing reserved.
    std::optional<MapMemory::Grant> second = memory.take(40, go);
    ASSERT_TRUE(second);
    // Letting go of a grant gives its memory back; only with both gone do all 100 fit again.
    first.reset();
    second.reset();
    EXPECT_TRUE(memory.take(100, go));
    EXPECT_EQ(memory.peak(), 100u);
}

}  // namespace
}  // namespace qw
