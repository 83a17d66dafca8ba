#pragma once

#include <cstdint>
#include <vector>

namespace qw {

struct BlockMap;

// The full-length blocks of a map, found by their checksums: a filter that most
// offsets of the base fail at once, then the blocks sorted by weak and strong
// checksum, split into buckets by weak checksum. A lookup is a binary search, so
// however a map crowds its blocks (one weak checksum for all, every one in one
// bucket), it costs a few steps, never a walk along them. Holds 4 bytes per block and
// a filter and buckets within about 2 more; the map is read, never copied.
class BlockTable {
  public:
    // Positions in the sorted blocks, [first, end).
    struct Run {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        bool empty() const { return first == end; }
    };

    explicit BlockTable(const BlockMap& map);

    // The bytes a table of a map of `blocks` blocks holds.
    static std::uint64_t memoryFor(std::uint64_t blocks);

    // False when no block has `weak`; true when one may. The hot loop's one question:
    // the key's top bits pick the word, the next six the bit.
    bool mayHold(std::uint32_t weak) const {
        const std::uint32_t k = key(weak);
        return (filter_[k >> filterShift_] >> ((k >> (filterShift_ - 6)) & 63)) & 1;
    }
    // The blocks with `weak`.
    Run withWeak(std::uint32_t weak) const;
    // Those of `run` whose strong checksum is `strong`: blocks with the same bytes.
    Run withStrong(Run run, std::uint64_t strong) const;
    std::uint32_t block(std::uint32_t position) const { return order_[position]; }

  private:
    // The sort key: a one-to-one mix of the weak checksum, whose top bits pick the
    // bucket.
    static std::uint32_t key(std::uint32_t weak) { return weak * 0x9E3779B1u; }
    std::uint32_t keyAt(std::uint32_t position) const;

    const BlockMap& map_;
    int bucketShift_;
    int filterShift_;
    std::vector<std::uint64_t> filter_;
    // Where each bucket starts in order_, and one past the last.
    std::vector<std::uint32_t> buckets_;
    std::vector<std::uint32_t> order_;
};

}  // namespace qw
