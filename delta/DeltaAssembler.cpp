/*
 * Builds the new file strictly front to back from two sources, fetched pieces and blocks copied
 * out of the base. written_ ties them together: it is both the count of bytes handed to write_ and
 * the file offset of the next one. Each piece first has the gap before it filled from the base,
 * and finish() fills the gap up to the file's end.
 */
#include "delta/DeltaAssembler.h"

#include <algorithm>

#include "base/FileError.h"
#include "base/Trace.h"
#include "delta/BlockMap.h"
#include "delta/BlockMatcher.h"
#include "platform/Files.h"

namespace qw {
namespace {

// Neighbouring blocks that lie side by side in the base too are copied in one read
// of up to this many bytes.
constexpr std::size_t kCopyBytes = 1024 * 1024;

}  // namespace

DeltaAssembler::DeltaAssembler(File& base, const BlockMap& map, const BlockMatch& match,
                               Write write)
    : base_(base), map_(map), match_(match), write_(std::move(write)) {}

// Refused once bytes have gone out, since what write_ took cannot be taken back.
bool DeltaAssembler::begin(bool wholeFile) {
    wholeFile_ = wholeFile;
    return written_ == 0;
}

bool DeltaAssembler::bytes(std::uint64_t offset, const char* data, std::size_t size) {
    // The size is held against the room left, not added to the offset, as that sum could wrap past
    // 64 bits.
    if (offset < written_ || offset > map_.fileSize || size > map_.fileSize - offset) {
        QW_TRACE("A fetched piece at %llu does not fit after %llu\n",
                 static_cast<unsigned long long>(offset),
                 static_cast<unsigned long long>(written_));
        return false;
    }
    // On success written_ equals `offset`, so the piece lands in its place.
    if (!copyFromBase(offset)) return false;
    if (size > 0 && !write_(data, size)) return false;
    written_ += size;
    return true;
}

bool DeltaAssembler::finish() { return copyFromBase(map_.fileSize) && written_ == map_.fileSize; }

bool DeltaAssembler::copyFromBase(std::uint64_t until) {
    if (buffer_.empty() && written_ < until) buffer_.resize(kCopyBytes);
    try {
        while (written_ < until) {
            // A piece may end inside a block, so copying can resume there: with blocks of 1000
            // bytes and written_ at 2300, it is block 2 from its byte 300 on.
            const std::size_t block = static_cast<std::size_t>(written_ / map_.blockSize);
            const std::uint64_t where = match_.baseOffset(block);
            if (where == BlockMatch::kNotInBase) {
                QW_TRACE("Block %llu is neither in the base nor fetched\n",
                         static_cast<unsigned long long>(block));
                return false;
            }
            const std::uint64_t within = written_ - map_.blockOffset(block);
            std::uint64_t length = map_.blockLength(block) - within;
            // The blocks after it that follow it in the base as well.
            for (std::size_t next = block + 1;
                 next < map_.blockCount() && length < kCopyBytes &&
                 match_.baseOffset(next) ==
                     where + (map_.blockOffset(next) - map_.blockOffset(block));
                 ++next)
                length += map_.blockLength(next);
            // Cut to the buffer's size and to `until`, which may lie inside a block; the next turn
            // of the loop takes up what is left.
            length = std::min<std::uint64_t>({length, until - written_, kCopyBytes});
            const std::uint64_t from = where + within;
            // Reads that follow on from the last one need no seek. The starting value of all ones
            // makes the first read seek.
            if (from != basePosition_)
                basePosition_ = base_.seek(static_cast<std::int64_t>(from), SeekFrom::Begin);
            std::size_t filled = 0;
            while (filled < length) {
                const std::size_t got =
                    base_.read(buffer_.data() + filled, static_cast<std::size_t>(length) - filled);
                // The base ended before the bytes the match placed there.
                if (got == 0) return false;
                filled += got;
            }
            basePosition_ += length;
            if (!write_(buffer_.data(), static_cast<std::size_t>(length))) return false;
            written_ += length;
        }
    } catch (const FileError& error) {
        QW_TRACE("Failed to read the base: %s\n", error.what());
        return false;
    }
    return true;
}

}  // namespace qw
