#include "delta/BlockTable.h"

#include <algorithm>

#include "delta/BlockMap.h"

namespace qw {
namespace {

int log2Floor(std::uint64_t value) {
    int bits = 0;
    while ((value >> (bits + 1)) != 0) ++bits;
    return bits;
}

// About four blocks a bucket, at least 16 buckets.
int bucketBitsFor(std::uint64_t blocks) {
    return std::max(4, log2Floor(std::max<std::uint64_t>(blocks / 4, 1)));
}

// 64 filter bits a block (one offset in 64 that holds none gets past it), but beyond
// 256 KiB no more than 8 bits a block: a map of millions of blocks keeps its filter
// within a twelfth of its own size.
int filterWordBitsFor(std::uint64_t blocks) {
    int bits = 1;
    while ((std::uint64_t{1} << bits) < blocks && bits < 26) ++bits;
    const int most = log2Floor(std::max<std::uint64_t>(blocks / 8, 32 * 1024));
    return std::min(bits, most);
}

}  // namespace

std::uint64_t BlockTable::memoryFor(std::uint64_t blocks) {
    return 4 * ((std::uint64_t{1} << bucketBitsFor(blocks)) + 1) +
           8 * (std::uint64_t{1} << filterWordBitsFor(blocks)) + 4 * blocks;
}

BlockTable::BlockTable(const BlockMap& map)
    : map_(map),
      bucketShift_(32 - bucketBitsFor(map.blockCount())),
      filterShift_(32 - filterWordBitsFor(map.blockCount())),
      filter_(std::size_t{1} << filterWordBitsFor(map.blockCount()), 0),
      buckets_((std::size_t{1} << bucketBitsFor(map.blockCount())) + 1, 0) {
    const std::size_t count = map.blockCount();
    std::size_t full = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (map.blockLength(i) != map.blockSize) continue;
        ++full;
        ++buckets_[(key(map.weak[i]) >> bucketShift_) + 1];
        const std::uint32_t k = key(map.weak[i]);
        filter_[k >> filterShift_] |= std::uint64_t{1} << ((k >> (filterShift_ - 6)) & 63);
    }
    // Counting sort into the buckets, then each bucket by key, strong checksum and
    // block, so that blocks with the same bytes stand together in file order.
    for (std::size_t b = 1; b < buckets_.size(); ++b) buckets_[b] += buckets_[b - 1];
    order_.resize(full);
    std::vector<std::uint32_t>& cursor = buckets_;
    for (std::size_t i = 0; i < count; ++i) {
        if (map.blockLength(i) != map.blockSize) continue;
        order_[cursor[key(map.weak[i]) >> bucketShift_]++] = static_cast<std::uint32_t>(i);
    }
    // Each cursor stands at its bucket's end, the next one's start: shifted back.
    for (std::size_t b = buckets_.size() - 1; b > 0; --b) buckets_[b] = buckets_[b - 1];
    buckets_[0] = 0;
    for (std::size_t b = 0; b + 1 < buckets_.size(); ++b) {
        std::sort(order_.begin() + buckets_[b], order_.begin() + buckets_[b + 1],
                  [&map](std::uint32_t x, std::uint32_t y) {
                      const std::uint32_t kx = key(map.weak[x]), ky = key(map.weak[y]);
                      if (kx != ky) return kx < ky;
                      if (map.strong[x] != map.strong[y]) return map.strong[x] < map.strong[y];
                      return x < y;
                  });
    }
}

std::uint32_t BlockTable::keyAt(std::uint32_t position) const {
    return key(map_.weak[order_[position]]);
}

BlockTable::Run BlockTable::withWeak(std::uint32_t weak) const {
    const std::uint32_t wanted = key(weak);
    const std::size_t bucket = wanted >> bucketShift_;
    std::uint32_t low = buckets_[bucket], high = buckets_[bucket + 1];
    // The first position whose key is not below, then the first whose key is above.
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (keyAt(middle) < wanted)
            low = middle + 1;
        else
            high = middle;
    }
    Run run{low, low};
    high = buckets_[bucket + 1];
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (keyAt(middle) <= wanted)
            low = middle + 1;
        else
            high = middle;
    }
    run.end = low;
    return run;
}

BlockTable::Run BlockTable::withStrong(Run run, std::uint64_t strong) const {
    std::uint32_t low = run.first, high = run.end;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (map_.strong[order_[middle]] < strong)
            low = middle + 1;
        else
            high = middle;
    }
    Run same{low, low};
    high = run.end;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (map_.strong[order_[middle]] <= strong)
            low = middle + 1;
        else
            high = middle;
    }
    same.end = low;
    return same;
}

}  // namespace qw
