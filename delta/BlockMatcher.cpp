#include "delta/BlockMatcher.h"

#include <algorithm>
#include <cstring>

#include "base/ByteSource.h"
#include "delta/BlockMap.h"
#include "delta/Checksums.h"

namespace qw {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kReadBytes = 4 * 1024 * 1024;

int bitsFor(std::size_t wanted) {
    int bits = 4;
    while ((static_cast<std::size_t>(1) << bits) < wanted && bits < 31) ++bits;
    return bits;
}

// The full-length blocks by weak checksum: a bit filter that most offsets of the base
// fail at once (one bit in 64 is set), then an open table of distinct weak values, each
// heading a chain of the blocks that share it.
class BlockTable {
  public:
    explicit BlockTable(const BlockMap& map)
        : map_(map),
          filterBits_(bitsFor(map.blockCount() * 64)),
          tableBits_(bitsFor(map.blockCount() * 4)),
          filter_((static_cast<std::size_t>(1) << filterBits_) / 64 + 1, 0),
          slots_(static_cast<std::size_t>(1) << tableBits_, Slot{0, kNone}),
          next_(map.blockCount(), kNone) {
        // Added last to first, so each chain runs in file order.
        for (std::size_t i = map.blockCount(); i-- > 0;) {
            if (map.blockLength(i) != map.blockSize) continue;
            const std::uint32_t weak = map.weak[i];
            const std::size_t bit = filterIndex(weak);
            filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
            Slot& slot = find(weak);
            if (slot.head != kNone) next_[i] = slot.head;
            slot = Slot{weak, static_cast<std::uint32_t>(i)};
        }
    }

    // False when no block has `weak`; true when one may.
    bool mayHold(std::uint32_t weak) const {
        const std::size_t bit = filterIndex(weak);
        return (filter_[bit / 64] & (std::uint64_t{1} << (bit % 64))) != 0;
    }
    // The first block of the chain with `weak`, or kNone.
    std::uint32_t first(std::uint32_t weak) const {
        if (!mayHold(weak)) return kNone;
        return const_cast<BlockTable*>(this)->find(weak).head;
    }
    std::uint32_t next(std::uint32_t block) const { return next_[block]; }

  private:
    struct Slot {
        std::uint32_t weak;
        std::uint32_t head;
    };
    std::size_t filterIndex(std::uint32_t weak) const {
        return static_cast<std::size_t>((weak * 0x9E3779B1u) >> (32 - filterBits_));
    }
    Slot& find(std::uint32_t weak) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = static_cast<std::size_t>((weak * 0x85EBCA6Bu) >> (32 - tableBits_));
        while (slots_[at].head != kNone && slots_[at].weak != weak) at = (at + 1) & mask;
        return slots_[at];
    }

    const BlockMap& map_;
    int filterBits_;
    int tableBits_;
    std::vector<std::uint64_t> filter_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> next_;
};

// The base in a window that slides along it: `at` is the window's start.
class BaseWindow {
  public:
    BaseWindow(ByteSource& base, std::size_t blockSize)
        : base_(base), buffer_(std::max(kReadBytes, 2 * blockSize)) {}

    // Makes `want` bytes from `at` readable, moving the rest to the front and reading
    // more; false when the base ends first.
    bool ensure(std::size_t want) {
        if (end_ - at_ >= want) return true;
        if (ended_) return false;
        std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        start_ += at_;
        end_ -= at_;
        at_ = 0;
        while (end_ < buffer_.size() && !ended_) {
            const std::size_t got = base_.read(buffer_.data() + end_, buffer_.size() - end_);
            if (got == 0) ended_ = true;
            end_ += got;
        }
        return end_ - at_ >= want;
    }
    const std::uint8_t* data() const { return buffer_.data() + at_; }
    std::uint64_t offset() const { return start_ + at_; }
    void advance(std::size_t bytes) { at_ += bytes; }
    std::size_t available() const { return end_ - at_; }
    // The last `size` bytes read, once the base has ended; null when it is shorter.
    const std::uint8_t* tail(std::size_t size, std::uint64_t& offset) const {
        if (end_ < size) return nullptr;
        offset = start_ + end_ - size;
        return buffer_.data() + end_ - size;
    }

  private:
    ByteSource& base_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;  // the base offset of buffer_[0]
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
};

}  // namespace

std::optional<BlockMatch> matchBlocks(ByteSource& base, const BlockMap& map,
                                      const std::function<bool()>& keepGoing) {
    BlockMatch match;
    match.baseOffset.assign(map.blockCount(), BlockMatch::kNotInBase);
    if (map.blockCount() == 0) return match;
    const BlockTable table(map);
    const std::size_t size = map.blockSize;
    BaseWindow window(base, size);
    RollingChecksum sum;
    bool fresh = true;
    for (;;) {
        if (window.available() < size + 1) {
            if (!keepGoing()) return std::nullopt;
            if (!window.ensure(size + 1) && window.available() < size) break;
        }
        const std::uint8_t* data = window.data();
        if (fresh) sum.reset(data, size);
        fresh = false;
        std::uint32_t block = table.first(sum.value());
        if (block != kNone) {
            const std::uint32_t weak = sum.value();
            const std::uint64_t strong = strongChecksum(data, size);
            bool confirmed = false;
            for (; block != kNone; block = table.next(block)) {
                if (map.strong[block] != strong || map.weak[block] != weak) continue;
                confirmed = true;
                if (match.baseOffset[block] == BlockMatch::kNotInBase)
                    match.baseOffset[block] = window.offset();
            }
            if (confirmed) {
                window.advance(size);
                fresh = true;
                continue;
            }
        }
        if (window.available() < size + 1) break;
        // On by a byte, and on while the filter rules every window out: the hot loop
        // of a base that shares little with the file.
        const std::size_t rollable = window.available() - size;
        std::size_t rolled = 0;
        do {
            sum.roll(data[rolled], data[rolled + size]);
            ++rolled;
        } while (rolled < rollable && !table.mayHold(sum.value()));
        window.advance(rolled);
    }
    // The base has ended; its end is where a file's unchanged end stays.
    const std::size_t last = map.blockCount() - 1;
    const std::uint32_t lastLength = map.blockLength(last);
    std::uint64_t tailOffset = 0;
    if (const std::uint8_t* tail = window.tail(lastLength, tailOffset)) {
        if (match.baseOffset[last] == BlockMatch::kNotInBase &&
            weakChecksum(tail, lastLength) == map.weak[last] &&
            strongChecksum(tail, lastLength) == map.strong[last])
            match.baseOffset[last] = tailOffset;
    }
    for (std::size_t i = 0; i < map.blockCount(); ++i)
        if (match.baseOffset[i] != BlockMatch::kNotInBase) match.reusedBytes += map.blockLength(i);
    return match;
}

std::vector<ByteRange> missingRanges(const BlockMap& map, const BlockMatch& match) {
    std::vector<ByteRange> ranges;
    for (std::size_t i = 0; i < map.blockCount(); ++i) {
        if (match.baseOffset[i] != BlockMatch::kNotInBase) continue;
        const std::uint64_t offset = map.blockOffset(i);
        if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset) {
            ranges.back().length += map.blockLength(i);
        } else {
            ranges.push_back(ByteRange{offset, map.blockLength(i)});
        }
    }
    return ranges;
}

}  // namespace qw
