#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "delta/RangeSource.h"

namespace qw {

class ByteSource;
struct BlockMap;

// Where the base (the player's current version) holds each block of a map's file: for
// each block, the base offset of its bytes in five bytes (a base of up to 1 TiB), so a
// match holds well under half of what its map holds.
class BlockMatch {
  public:
    static constexpr std::uint64_t kNotInBase = (std::uint64_t{1} << 40) - 1;

    explicit BlockMatch(std::size_t blocks = 0) : low_(blocks, 0xFFFFFFFFu), high_(blocks, 0xFF) {}
    std::size_t blockCount() const { return low_.size(); }
    // The base offset of the block's bytes, or kNotInBase.
    std::uint64_t baseOffset(std::size_t block) const {
        return (static_cast<std::uint64_t>(high_[block]) << 32) | low_[block];
    }
    bool inBase(std::size_t block) const { return baseOffset(block) != kNotInBase; }
    // `offset` is below kNotInBase.
    void setBaseOffset(std::size_t block, std::uint64_t offset) {
        low_[block] = static_cast<std::uint32_t>(offset);
        high_[block] = static_cast<std::uint8_t>(offset >> 32);
    }

    // The bytes of the file the base holds.
    std::uint64_t reusedBytes = 0;

  private:
    std::vector<std::uint32_t> low_;
    std::vector<std::uint8_t> high_;
};

// How a matching ended when it gave no match.
enum class MatchEnd {
    Matched,
    Stopped,  // `keepGoing` said no
    GaveUp,   // the map asked for more work than the base is worth, or the base is past 1 TiB
};

// Reads the base once, start to end, and finds each block of `map` in it at any
// offset, so data that an insertion or deletion moved is found too: a weak rolling
// checksum at every offset proposes blocks, their strong checksum confirms them, and
// the search goes on after a confirmed block. The short last block is looked for at the
// base's end.
//
// The work is bounded by the base, whatever the map says: every lookup and every strong
// checksum is paid from a budget that grows with the bytes of the base read, and a map
// that spends it all (blocks that every offset proposes and none confirms) gives up, so
// that the file comes whole. `keepGoing` is asked every millisecond or two; nothing when
// it said no. Memory: matchingMemory(). Throws what the base throws.
std::optional<BlockMatch> matchBlocks(ByteSource& base, const BlockMap& map,
                                      const std::function<bool()>& keepGoing,
                                      MatchEnd* end = nullptr);

// The most bytes a delta update holds for a map of `blocks` blocks of `blockSize`
// bytes: the map's checksums, the table and read buffer of its matching, the match;
// after the matching, with the checksums gone, the match and its missing ranges fit in
// that as well. About twice the map's own bytes.
std::uint64_t matchingMemory(std::uint64_t blocks, std::uint32_t blockSize);

// The byte ranges of the file that the base does not hold, neighbouring blocks merged
// into one range, in order.
std::vector<ByteRange> missingRanges(const BlockMap& map, const BlockMatch& match);

}  // namespace qw
