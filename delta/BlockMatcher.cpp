#include "delta/BlockMatcher.h"

#include <algorithm>
#include <cstring>

#include "base/ByteSource.h"
#include "delta/BlockMap.h"
#include "delta/BlockTable.h"
#include "delta/Checksums.h"

namespace qw {
namespace {

constexpr std::size_t kReadBytes = 1024 * 1024;

// The work budget, in bytes hashed: a strong checksum costs its block's bytes, and a
// lookup (an offset that the filter lets through) is counted as kLookupWork. An honest
// map spends about one unit a byte of the base (each block it finds is hashed once,
// and the filter lets few other offsets through); the budget allows kWorkPerBaseByte,
// after a start of kWorkAllowance.
constexpr std::uint64_t kLookupWork = 64;
constexpr std::uint64_t kWorkPerBaseByte = 16;
constexpr std::uint64_t kWorkAllowance = 32 * 1024 * 1024;
// keepGoing is asked after this much work: a millisecond or two.
constexpr std::uint64_t kWorkBetweenAsks = 2 * 1024 * 1024;

std::size_t windowBytes(std::size_t blockSize) { return std::max(kReadBytes, 2 * blockSize); }

class WorkBudget {
  public:
    explicit WorkBudget(const std::function<bool()>& keepGoing) : keepGoing_(keepGoing) {}

    // Pays `work` at `baseRead` bytes into the base; false when the matching ends.
    bool pay(std::uint64_t work, std::uint64_t baseRead) {
        spent_ += work;
        if (spent_ > kWorkAllowance + kWorkPerBaseByte * baseRead) {
            end_ = MatchEnd::GaveUp;
            return false;
        }
        if (spent_ >= nextAsk_) {
            nextAsk_ = spent_ + kWorkBetweenAsks;
            return ask();
        }
        return true;
    }
    bool ask() {
        if (keepGoing_()) return true;
        end_ = MatchEnd::Stopped;
        return false;
    }
    MatchEnd end() const { return end_; }

  private:
    const std::function<bool()>& keepGoing_;
    std::uint64_t spent_ = 0;
    std::uint64_t nextAsk_ = kWorkBetweenAsks;
    MatchEnd end_ = MatchEnd::Matched;
};

// The base in a window that slides along it: `at` is the window's start.
class BaseWindow {
  public:
    BaseWindow(ByteSource& base, std::size_t blockSize)
        : base_(base), buffer_(windowBytes(blockSize)) {}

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

std::optional<BlockMatch> endWithout(MatchEnd why, MatchEnd* end) {
    if (end) *end = why;
    return std::nullopt;
}

}  // namespace

std::uint64_t matchingMemory(std::uint64_t blocks, std::uint32_t blockSize) {
    const std::uint64_t checksums = 12 * blocks;
    const std::uint64_t match = 5 * blocks;
    return checksums + BlockTable::memoryFor(blocks) + match + windowBytes(blockSize);
}

std::optional<BlockMatch> matchBlocks(ByteSource& base, const BlockMap& map,
                                      const std::function<bool()>& keepGoing, MatchEnd* end) {
    if (end) *end = MatchEnd::Matched;
    BlockMatch match(map.blockCount());
    if (map.blockCount() == 0) return match;
    const BlockTable table(map);
    const std::size_t size = map.blockSize;
    BaseWindow window(base, size);
    WorkBudget budget(keepGoing);
    RollingChecksum sum;
    bool fresh = true;
    for (;;) {
        if (window.available() < size + 1) {
            if (!budget.ask()) return endWithout(budget.end(), end);
            if (!window.ensure(size + 1) && window.available() < size) break;
        }
        if (window.offset() + size >= BlockMatch::kNotInBase)
            return endWithout(MatchEnd::GaveUp, end);
        const std::uint8_t* data = window.data();
        if (fresh) sum.reset(data, size);
        fresh = false;
        const std::uint32_t weak = sum.value();
        if (table.mayHold(weak)) {
            if (!budget.pay(kLookupWork, window.offset())) return endWithout(budget.end(), end);
            const BlockTable::Run proposed = table.withWeak(weak);
            if (!proposed.empty()) {
                if (!budget.pay(size, window.offset())) return endWithout(budget.end(), end);
                const BlockTable::Run same = table.withStrong(proposed, strongChecksum(data, size));
                if (!same.empty()) {
                    // Blocks with the same bytes are placed together, so one of them
                    // found in the base stands for them all.
                    if (!match.inBase(table.block(same.first)))
                        for (std::uint32_t at = same.first; at != same.end; ++at)
                            match.setBaseOffset(table.block(at), window.offset());
                    window.advance(size);
                    fresh = true;
                    continue;
                }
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
        if (!match.inBase(last) && tailOffset < BlockMatch::kNotInBase &&
            weakChecksum(tail, lastLength) == map.weak[last] &&
            strongChecksum(tail, lastLength) == map.strong[last])
            match.setBaseOffset(last, tailOffset);
    }
    for (std::size_t i = 0; i < map.blockCount(); ++i)
        if (match.inBase(i)) match.reusedBytes += map.blockLength(i);
    return match;
}

std::vector<ByteRange> missingRanges(const BlockMap& map, const BlockMatch& match) {
    // Counted first: a list grown by doubling could hold twice what it needs.
    std::size_t count = 0;
    for (std::size_t i = 0; i < map.blockCount(); ++i)
        if (!match.inBase(i) && (i == 0 || match.inBase(i - 1))) ++count;
    std::vector<ByteRange> ranges;
    ranges.reserve(count);
    for (std::size_t i = 0; i < map.blockCount(); ++i) {
        if (match.inBase(i)) continue;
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
