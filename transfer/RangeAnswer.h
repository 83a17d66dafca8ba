#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "delta/RangeSource.h"

namespace qw {

class HttpRequest;
class RangeBodyReader;

// What one fetch has handed to its sink so far. Bytes go on in ascending order only,
// so a byte below deliveredTo() is never asked for again.
class RangeDelivery {
  public:
    RangeDelivery(RangeSink& sink, std::uint64_t fileSize) : sink_(sink), fileSize_(fileSize) {}

    std::uint64_t fileSize() const { return fileSize_; }
    std::uint64_t deliveredTo() const { return deliveredTo_; }
    bool begun() const { return begun_; }
    // Tells the sink once what comes; false when it declines.
    bool start(bool wholeFile);
    // Bytes at `offset`, which may not lie below what went before.
    bool deliver(std::uint64_t offset, const char* data, std::size_t size);

  private:
    RangeSink& sink_;
    std::uint64_t fileSize_;
    std::uint64_t deliveredTo_ = 0;
    bool begun_ = false;
};

// The parts of one answer to a request for `asked` ranges, checked one by one: in
// ascending order, not overlapping, inside the file, of the file's total size, none
// before the first asked byte, each covering asked bytes that no part before it did
// and leaving none uncovered before it, at most one part per asked range. A part may
// cover more than was asked (a server may merge neighbouring ranges).
class RangeParts {
  public:
    RangeParts(const std::vector<ByteRange>& asked, std::uint64_t fileSize);
    // The part a Content-Range value names, as its first byte and length; false when
    // it breaks one of the rules above.
    bool accept(const std::string& contentRange, std::uint64_t& first, std::uint64_t& length);
    // Whether the parts so far cover every asked byte.
    bool complete() const { return next_ == asked_.size(); }

  private:
    const std::vector<ByteRange>& asked_;
    std::uint64_t fileSize_;
    std::uint64_t floor_;
    std::size_t parts_ = 0;
    // The first asked range not yet covered whole, and its first uncovered byte.
    std::size_t next_ = 0;
    std::uint64_t uncovered_ = 0;
};

// The boundary of a "multipart/byteranges; boundary=..." content type; "" for any
// other type or a boundary that is missing or unfit (RFC 2046: 1 to 70 characters).
std::string byterangesBoundary(const std::string& contentType);

// Whether an Accept-Ranges value names byte ranges among its units (RFC 9110: a
// server that sends ranges of its files says "bytes"; "none", or no value, one that
// does not).
bool acceptsByteRanges(const std::string& acceptRanges);

// Reads the body of a 206 to a request for `asked` ranges into `delivery`: a
// multipart/byteranges body when `boundary` is set, else the one part the answer's
// Content-Range names. False when it breaks the rules of RangeParts, the format, or
// its lengths, or when the body or the sink fails.
bool readRangeAnswer(HttpRequest& request, RangeBodyReader& body, const std::string& boundary,
                     const std::vector<ByteRange>& asked, RangeDelivery& delivery);

// Reads the body of a 200, the whole file, into `delivery` as such; false when its
// length is not the file's or the body or the sink fails.
bool readWholeAnswer(RangeBodyReader& body, std::optional<std::uint64_t> announced,
                     RangeDelivery& delivery);

}  // namespace qw
