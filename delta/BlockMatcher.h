#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "delta/RangeSource.h"

namespace qw {

class ByteSource;
struct BlockMap;

// Where the base (the player's current version) holds each block of a map's file.
struct BlockMatch {
    static constexpr std::uint64_t kNotInBase = std::numeric_limits<std::uint64_t>::max();
    // For each block, the base offset of its bytes, or kNotInBase.
    std::vector<std::uint64_t> baseOffset;
    // The bytes of the file the base holds.
    std::uint64_t reusedBytes = 0;
};

// Reads the base once, start to end, and finds each block of `map` in it at any
// offset, so data that an insertion or deletion moved is found too: a weak rolling
// checksum at every offset proposes a block, its strong checksum confirms it, and the
// search goes on after a confirmed block. The short last block is looked for at the
// base's end. Memory: a read buffer and a table of the map's blocks, whatever the
// base's size. `keepGoing` is asked between reads; nothing when it said no. Throws
// what the base throws.
std::optional<BlockMatch> matchBlocks(ByteSource& base, const BlockMap& map,
                                      const std::function<bool()>& keepGoing);

// The byte ranges of the file that the base does not hold, neighbouring blocks merged
// into one range, in order.
std::vector<ByteRange> missingRanges(const BlockMap& map, const BlockMatch& match);

}  // namespace qw
