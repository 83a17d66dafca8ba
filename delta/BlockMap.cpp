/*
 * Builds, writes and reads the checksum list of a file cut into equal blocks. Building reads the
 * source once from front to back; writing puts a fixed header before 12 bytes per block. Reading
 * checks the header against a file length the caller already knows, sizes the arrays from it and
 * then fills them from pieces of whatever size. The parser for a map held whole goes through that
 * same header check and reader.
 */
#include "delta/BlockMap.h"

#include <algorithm>
#include <cstring>

#include "base/ByteSource.h"
#include "delta/Checksums.h"

namespace qw {
namespace {

constexpr char kMagic[8] = {'Q', 'W', 'B', 'L', 'K', 'M', 'A', 'P'};
constexpr std::uint32_t kVersion = 1;
// These two sizes appear again in the header file, as BlockMapHeader::kBytes and as the length of
// BlockMapReader's partial_, and have to change together with them.
constexpr std::size_t kHeaderBytes = 24;
constexpr std::size_t kBlockEntryBytes = 12;
constexpr std::uint64_t kAimedBlocks = 16 * 1024;

// Lowest byte first on every machine: 0x0102 in 4 bytes becomes 02 01 00 00.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Each byte goes through unsigned char, or one of 0x80 and above could spread its sign over the
// higher bits.
std::uint64_t get(const std::string& in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

// Dividing before rounding up avoids the overflow that adding to a huge length first could cause.
// 5000 bytes in blocks of 2048 make 3; an empty file has none.
std::uint64_t blocksOf(std::uint64_t fileSize, std::uint32_t blockSize) {
    return fileSize / blockSize + (fileSize % blockSize != 0 ? 1 : 0);
}

}  // namespace

// The block must be below blockCount, or the subtraction can wrap around. In a file of 5000 bytes
// with blocks of 2048, block 2 starts at 4096 and has 904 bytes.
std::uint32_t BlockMap::blockLength(std::size_t block) const {
    const std::uint64_t left = fileSize - blockOffset(block);
    return left < blockSize ? static_cast<std::uint32_t>(left) : blockSize;
}

// For 100 MiB, 2 KiB blocks reach only to 48 MiB and 4 KiB blocks to 96 MiB, so the size becomes 8
// KiB, which gives 12,800 blocks.
std::uint32_t blockSizeFor(std::uint64_t fileSize) {
    std::uint32_t size = kSmallestBlock;
    // Doubled while that leaves more than about 16k blocks (a file a little over 128 MiB
    // keeps 8 KiB blocks).
    while (size < kLargestBlock &&
           static_cast<std::uint64_t>(size) * kAimedBlocks * 3 / 2 < fileSize)
        size *= 2;
    return size;
}

std::uint64_t blockMapSizeLimit(std::uint64_t fileSize) {
    const std::uint64_t smallestBlocks = blocksOf(fileSize, kSmallestBlock);
    const std::uint64_t most = (kMostBlockMapBytes - kHeaderBytes) / kBlockEntryBytes;
    // The cap counts whole entries. A 1 MiB file has at most 512 blocks, so its map may take 24 +
    // 512 * 12 = 6168 bytes.
    return kHeaderBytes + std::min(smallestBlocks, most) * kBlockEntryBytes;
}

std::optional<BlockMap> buildBlockMap(ByteSource& source, std::uint64_t fileSize) {
    BlockMap map;
    map.fileSize = fileSize;
    map.blockSize = blockSizeFor(fileSize);
    const std::uint64_t blocks = blocksOf(fileSize, map.blockSize);
    map.weak.reserve(static_cast<std::size_t>(blocks));
    map.strong.reserve(static_cast<std::size_t>(blocks));
    std::string block(map.blockSize, '\0');
    auto* data = reinterpret_cast<std::uint8_t*>(&block[0]);
    for (std::uint64_t i = 0; i < blocks; ++i) {
        const std::size_t length = map.blockLength(static_cast<std::size_t>(i));
        std::size_t filled = 0;
        // A read may give fewer bytes than asked for, and a checksum must cover exactly one block,
        // so the block is filled up first. A read of 0 means the source ended early.
        while (filled < length) {
            const std::size_t got = source.read(data + filled, length - filled);
            if (got == 0) return std::nullopt;
            filled += got;
        }
        map.weak.push_back(weakChecksum(data, length));
        map.strong.push_back(strongChecksum(data, length));
    }
    char extra = 0;
    // One more byte would mean that the source is longer than the length the map was built for.
    if (source.read(&extra, 1) != 0) return std::nullopt;
    return map;
}

std::string blockMapBytes(const BlockMap& map) {
    std::string out(kMagic, sizeof kMagic);
    put(out, kVersion, 4);
    put(out, map.blockSize, 4);
    put(out, map.fileSize, 8);
    out.reserve(kHeaderBytes + map.blockCount() * kBlockEntryBytes);
    for (std::size_t i = 0; i < map.blockCount(); ++i) {
        put(out, map.weak[i], 4);
        put(out, map.strong[i], 8);
    }
    return out;
}

std::uint64_t BlockMapHeader::mapBytes() const { return kHeaderBytes + blocks * kBlockEntryBytes; }

std::optional<BlockMapHeader> parseBlockMapHeader(const char* bytes, std::uint64_t fileSize) {
    // Copies the full header length unchecked, so the caller must have that many bytes at hand.
    const std::string header(bytes, kHeaderBytes);
    if (std::memcmp(header.data(), kMagic, sizeof kMagic) != 0 || get(header, 8, 4) != kVersion)
        return std::nullopt;
    const std::uint64_t blockSize = get(header, 12, 4);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 6144 & 6143
    // is 4096.
    const bool powerOfTwo = blockSize != 0 && (blockSize & (blockSize - 1)) == 0;
    if (!powerOfTwo || blockSize < kSmallestBlock || blockSize > kLargestBlock ||
        get(header, 16, 8) != fileSize)
        return std::nullopt;
    BlockMapHeader parsed;
    parsed.blockSize = static_cast<std::uint32_t>(blockSize);
    parsed.fileSize = fileSize;
    // The count follows from the length, which the index vouches for, never from the
    // map; it is checked before anything is allocated for it.
    parsed.blocks = blocksOf(fileSize, parsed.blockSize);
    if (parsed.mapBytes() > blockMapSizeLimit(fileSize)) return std::nullopt;
    return parsed;
}

// Allocates for as many blocks as the header says, so the header should come from
// parseBlockMapHeader, which limits them.
BlockMapReader::BlockMapReader(const BlockMapHeader& header) {
    map_.fileSize = header.fileSize;
    map_.blockSize = header.blockSize;
    map_.weak.resize(static_cast<std::size_t>(header.blocks));
    map_.strong.resize(static_cast<std::size_t>(header.blocks));
}

// An entry may be split between calls. If 7 bytes come and then 10, the first 5 of the second
// piece complete an entry and the other 5 wait in partial_. Bytes left over after the last block
// make it false, though the blocks before them were taken.
bool BlockMapReader::take(const char* data, std::size_t size) {
    while (size > 0) {
        if (blocksRead_ == map_.weak.size()) return false;
        const std::size_t part = std::min(size, kBlockEntryBytes - partialBytes_);
        std::memcpy(partial_ + partialBytes_, data, part);
        partialBytes_ += part;
        data += part;
        size -= part;
        if (partialBytes_ < kBlockEntryBytes) break;
        const std::string entry(partial_, kBlockEntryBytes);
        map_.weak[blocksRead_] = static_cast<std::uint32_t>(get(entry, 0, 4));
        map_.strong[blocksRead_] = get(entry, 4, 8);
        ++blocksRead_;
        partialBytes_ = 0;
    }
    return true;
}

std::optional<BlockMap> BlockMapReader::finish() {
    if (blocksRead_ != map_.weak.size() || partialBytes_ != 0) return std::nullopt;
    // The map is moved out, so the reader is used up after this.
    return std::move(map_);
}

std::optional<BlockMap> parseBlockMap(const std::string& bytes, std::uint64_t fileSize) {
    if (bytes.size() < kHeaderBytes) return std::nullopt;
    const std::optional<BlockMapHeader> header = parseBlockMapHeader(bytes.data(), fileSize);
    // The length must fit exactly, for instance 60 bytes for 3 blocks, and just the 24 of the
    // header for an empty file.
    if (!header || bytes.size() != header->mapBytes()) return std::nullopt;
    BlockMapReader reader(*header);
    if (!reader.take(bytes.data() + kHeaderBytes, bytes.size() - kHeaderBytes)) return std::nullopt;
    return reader.finish();
}

}  // namespace qw
