#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qw {

// A byte range of a remote file: `length` bytes from `offset`.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Takes the bytes a RangeSource delivers, on the transfer's thread.
class RangeSink {
  public:
    virtual ~RangeSink() = default;
    // Called once before the first byte: true when what follows is the whole file
    // from offset 0 (the server ignored the ranges), false when it is the ranges.
    // Returning false stops the fetch (Result::Failed).
    virtual bool begin(bool wholeFile) = 0;
    // Bytes of the remote file at `offset`. Offsets only ever grow, pieces never
    // overlap, and together they cover every asked-for range (a server may merge
    // neighbouring ranges, so they may cover more). Returning false stops the fetch.
    virtual bool bytes(std::uint64_t offset, const char* data, std::size_t size) = 0;
};

// Where the bytes of some ranges of one remote file come from. Used on the
// transfer's thread; each call may block on the network.
class RangeSource {
  public:
    enum class Result {
        Ok,         // every asked-for range was delivered
        WholeFile,  // the server sent the whole file instead, and all of it was delivered
        Failed,     // no answer that could be used, a broken or hostile answer, the sink
                    // stopped, or the fetch was aborted
    };
    virtual ~RangeSource() = default;
    // `ranges` are sorted by offset, do not overlap, are not empty, and lie within the
    // file, whose size `fileSize` is known beforehand.
    virtual Result fetch(const std::vector<ByteRange>& ranges, std::uint64_t fileSize,
                         RangeSink& sink) = 0;
    // The bytes received from the network so far (headers excluded), for the figures.
    virtual std::uint64_t bytesReceived() const = 0;
};

}  // namespace qw
