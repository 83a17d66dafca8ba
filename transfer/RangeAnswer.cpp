// A 206 answer's body is the server's word on which bytes it holds: every part is
// checked against what was asked before one of its bytes is handed on, so a hostile
// or broken server can neither place bytes where they were not asked for nor make
// the fetch read more than the file.
#include "transfer/RangeAnswer.h"

#include <algorithm>
#include <cctype>

#include "base/Decimal.h"
#include "platform/Http.h"
#include "transfer/ContentRange.h"
#include "transfer/RangeBodyReader.h"

namespace qw {

namespace {

// Bounds of what a multipart body holds besides the parts' bytes: nginx and Apache
// send a few dozen bytes of head per part and no preamble or epilogue to speak of.
constexpr std::size_t kPreambleMax = 1024;
// Spent afresh twice for each part: once over all the lines of its head, then over the line end
// and the delimiter after its bytes.
constexpr std::size_t kPartHeadMax = 2048;
constexpr std::size_t kEpilogueMax = 1024;
constexpr std::size_t kBoundaryMax = 70;

std::string lowered(std::string text) {
    // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
    // which would be undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of a "Content-Range:" line of a part head; false for another header.
bool partContentRange(const std::string& line, std::string& value) {
    // In lower case because the line's start is lowered before the comparison; a line shorter than
    // the name just compares unequal.
    const std::string name = "content-range:";
    if (lowered(line.substr(0, name.size())) != name) return false;
    value = trimmed(line.substr(name.size()));
    return true;
}

bool deliverPart(RangeBodyReader& body, std::uint64_t first, std::uint64_t length,
                 RangeDelivery& delivery) {
    // Pieces come in whatever sizes the reader has buffered, so the file offset moves along with
    // them: a part at 1000 that arrives as 600 and 400 bytes is delivered at 1000 and at 1600.
    std::uint64_t offset = first;
    return body.bytes(length, [&](const char* data, std::size_t size) {
        const bool taken = delivery.deliver(offset, data, size);
        offset += size;
        return taken;
    });
}

bool readSinglePart(HttpRequest& request, RangeBodyReader& body, RangeParts& parts,
                    RangeDelivery& delivery) {
    std::string range;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    // With one part there is no later one to fill a gap, so complete() is asked before the body is
    // read: a part that leaves asked bytes out is refused with nothing delivered.
    if (!request.queryHeader(HttpHeader::ContentRange, range) ||
        !parts.accept(range, first, length) || !parts.complete())
        return false;
    return deliverPart(body, first, length, delivery) && body.endsWithin(0);
}

bool readMultipart(RangeBodyReader& body, const std::string& boundary, RangeParts& parts,
                   RangeDelivery& delivery) {
    const std::string delimiter = "--" + boundary;
    std::string line;
    std::size_t budget = kPreambleMax;
    // Skips the preamble. line() lowers the budget it is given, so the limit holds for all these
    // lines together and not for each one.
    do {
        if (!body.line(line, budget)) return false;
    } while (trimmed(line) != delimiter);
    for (;;) {
        budget = kPartHeadMax;
        std::string range;
        for (;;) {
            if (!body.line(line, budget)) return false;
            if (line.empty()) break;
            std::string value;
            // When a head repeats the header, the last one counts.
            if (partContentRange(line, value)) range = value;
        }
        std::uint64_t first = 0;
        std::uint64_t length = 0;
        // Parts are delivered as they come, so a later bad part makes the call fail with earlier
        // bytes already at the sink; delivery.deliveredTo() tells how far they reach.
        if (!parts.accept(range, first, length) || !deliverPart(body, first, length, delivery))
            return false;
        // The line end after the bytes belongs to the delimiter that follows.
        budget = kPartHeadMax;
        // A part holding more bytes than its Content-Range names leaves a first line that is not
        // empty, and fails here.
        if (!body.line(line, budget) || !line.empty() || !body.line(line, budget)) return false;
        line = trimmed(line);
        if (line == delimiter + "--") break;
        if (line != delimiter) return false;
    }
    return parts.complete() && body.endsWithin(kEpilogueMax);
}

}  // namespace

// Only the first call's wholeFile reaches the sink. readWholeAnswer() calls this before any byte,
// so the start(false) inside deliver() then changes nothing.
bool RangeDelivery::start(bool wholeFile) {
    if (begun_) return true;
    begun_ = true;
    return sink_.begin(wholeFile);
}

bool RangeDelivery::deliver(std::uint64_t offset, const char* data, std::size_t size) {
    // Comparing size with the room left avoids an overflow in offset + size. It needs an offset no
    // greater than the file size, which accept() and the whole-file read both ensure.
    if (!start(false) || offset < deliveredTo_ || size > fileSize_ - offset) return false;
    if (!sink_.bytes(offset, data, size)) return false;
    deliveredTo_ = offset + size;
    return true;
}

// Keeps a reference to the asked ranges, which must outlive this object and be in ascending order,
// since accept() walks them once from the front.
RangeParts::RangeParts(const std::vector<ByteRange>& asked, std::uint64_t fileSize)
    : asked_(asked), fileSize_(fileSize), floor_(asked.empty() ? 0 : asked.front().offset) {}

bool RangeParts::accept(const std::string& contentRange, std::uint64_t& first,
                        std::uint64_t& length) {
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    if (parts_ == asked_.size() || complete() ||
        !parseContentRange(contentRange, first, last, total) || total != fileSize_ ||
        last >= total || first > last || first < floor_)
        return false;
    // Cannot overflow, as last was found to be below total.
    const std::uint64_t end = last + 1;
    const std::uint64_t firstNeeded = std::max(asked_[next_].offset, uncovered_);
    // The first test refuses a part that would leave a needed byte behind it, the second one that
    // brings nothing new.
    if (firstNeeded < first || firstNeeded >= end) return false;
    // Moves past each asked range the part covers whole. Asked 100-199 and 300-349, a part 100-349
    // completes both. A part 100-149 stops in the first range with uncovered_ at 150, and the next
    // part must then start at exactly 150.
    while (next_ < asked_.size()) {
        const ByteRange& range = asked_[next_];
        if (std::max(range.offset, uncovered_) >= end) break;
        if (range.offset + range.length > end) {
            uncovered_ = end;
            break;
        }
        uncovered_ = range.offset + range.length;
        ++next_;
    }
    // Taken from the part's end and not from uncovered_, because a part may reach past the asked
    // bytes and the next must not overlap those either.
    floor_ = end;
    ++parts_;
    length = end - first;
    return true;
}

std::string byterangesBoundary(const std::string& contentType) {
    const std::string type = "multipart/byteranges";
    // Used for matching only. Lowering keeps every position, so offsets found here also cut
    // contentType, from which the boundary is taken with its case intact.
    const std::string low = lowered(contentType);
    if (trimmed(low.substr(0, low.find(';'))) != type) return std::string();
    std::size_t at = low.find(';');
    while (at != std::string::npos) {
        const std::size_t end = low.find(';', at + 1);
        const std::string parameter =
            contentType.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        const std::size_t equals = parameter.find('=');
        if (equals != std::string::npos &&
            lowered(trimmed(parameter.substr(0, equals))) == "boundary") {
            std::string value = trimmed(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // After trimmed(), only a quoted value can still end in a space. readMultipart() trims
            // the lines it compares, so such a delimiter would never match.
            if (value.empty() || value.size() > kBoundaryMax || value.back() == ' ')
                return std::string();
            return value;
        }
        at = end;
    }
    return std::string();
}

bool acceptsByteRanges(const std::string& acceptRanges) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = acceptRanges.find(',', at);
        // After the last comma end is npos, and substr cuts the oversized count to what is left.
        // "none, Bytes" is accepted at its second item.
        if (lowered(trimmed(acceptRanges.substr(at, end - at))) == "bytes") return true;
        if (end == std::string::npos) return false;
        at = end + 1;
    }
}

bool readRangeAnswer(HttpRequest& request, RangeBodyReader& body, const std::string& boundary,
                     const std::vector<ByteRange>& asked, RangeDelivery& delivery) {
    RangeParts parts(asked, delivery.fileSize());
    return boundary.empty() ? readSinglePart(request, body, parts, delivery)
                            : readMultipart(body, boundary, parts, delivery);
}

bool readWholeAnswer(RangeBodyReader& body, std::optional<std::uint64_t> announced,
                     RangeDelivery& delivery) {
    // A wrong announced length is refused before the sink hears of a whole file. If ranges were
    // already delivered, offset 0 lies below deliveredTo_ and the read below fails.
    if ((announced && *announced != delivery.fileSize()) || !delivery.start(true)) return false;
    return deliverPart(body, 0, delivery.fileSize(), delivery) && body.endsWithin(0);
}

}  // namespace qw
