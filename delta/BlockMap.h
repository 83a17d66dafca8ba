#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw {

class ByteSource;

// The block map of one file: its length, the block size, and for each block (the
// last one may be shorter) a weak and a strong checksum (Checksums.h).
//
// Written as bytes (all numbers little-endian):
//   8  "QWBLKMAP"
//   4  format version, 1
//   4  block size
//   8  the file's length
//   then for each of the ceil(length / block size) blocks:
//   4  weak checksum
//   8  strong checksum
struct BlockMap {
    std::uint64_t fileSize = 0;
    std::uint32_t blockSize = 0;
    std::vector<std::uint32_t> weak;
    std::vector<std::uint64_t> strong;

    // From the length, so that it holds once the checksums have gone (a match that
    // no longer needs them).
    std::size_t blockCount() const {
        return blockSize == 0 ? 0
                              : static_cast<std::size_t>(fileSize / blockSize +
                                                         (fileSize % blockSize != 0 ? 1 : 0));
    }
    std::uint64_t blockOffset(std::size_t block) const {
        return static_cast<std::uint64_t>(block) * blockSize;
    }
    std::uint32_t blockLength(std::size_t block) const;
};

// Smallest and largest block sizes a map may have: small blocks find more of a
// changed file but cost map bytes and matching time; the file's length picks one in
// between (blockSizeFor).
constexpr std::uint32_t kSmallestBlock = 2 * 1024;
constexpr std::uint32_t kLargestBlock = 64 * 1024;
// Files the tool writes a map for: smaller ones cost little to fetch whole.
constexpr std::uint64_t kSmallestMappedFile = 1024 * 1024;

// The block size for a file of `fileSize` bytes: the power of two that gives about
// 16,384 blocks (at most 24,576), within [kSmallestBlock, kLargestBlock]. A 128 MiB
// file gets 8 KiB blocks and a 200 KiB map.
std::uint32_t blockSizeFor(std::uint64_t fileSize);

// Whatever the file's size, a map is held in memory whole: a larger one (of a file
// of more than about 170 GiB) is not taken, and the file comes whole.
constexpr std::uint64_t kMostBlockMapBytes = 32 * 1024 * 1024;

// The most bytes a map of a file of `fileSize` bytes can have: with the smallest
// blocks, and at most kMostBlockMapBytes.
std::uint64_t blockMapSizeLimit(std::uint64_t fileSize);

// The map of the `fileSize` bytes `source` gives, with blockSizeFor's size; nothing
// when the source gives another number of bytes. Throws what the source throws.
std::optional<BlockMap> buildBlockMap(ByteSource& source, std::uint64_t fileSize);

std::string blockMapBytes(const BlockMap& map);

// A map's header: what its length and its memory follow from.
struct BlockMapHeader {
    static constexpr std::size_t kBytes = 24;
    std::uint32_t blockSize = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t blocks = 0;
    // The map's whole length.
    std::uint64_t mapBytes() const;
};

// The header of a map of a file that must have `fileSize` bytes, from the map's first
// kBytes bytes; nothing as for parseBlockMap, and for a map longer than
// blockMapSizeLimit.
std::optional<BlockMapHeader> parseBlockMapHeader(const char* bytes, std::uint64_t fileSize);

// Takes a map's blocks as its bytes arrive after its header, into a map whose arrays
// are allocated once, at their final size (the bytes themselves are not kept).
class BlockMapReader {
  public:
    explicit BlockMapReader(const BlockMapHeader& header);
    // The next bytes; false when they run past the map's length.
    bool take(const char* data, std::size_t size);
    // The map once every block came; nothing before.
    std::optional<BlockMap> finish();

  private:
    BlockMap map_;
    std::size_t blocksRead_ = 0;
    char partial_[12] = {};
    std::size_t partialBytes_ = 0;
};

// Reads a map of a file that must have `fileSize` bytes. Nothing for anything else:
// another header or version, a block size that is no power of two within the bounds,
// another length, or a length that does not fit the number of blocks exactly.
std::optional<BlockMap> parseBlockMap(const std::string& bytes, std::uint64_t fileSize);

}  // namespace qw
