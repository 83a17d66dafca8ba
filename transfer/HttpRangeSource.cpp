#include "transfer/HttpRangeSource.h"

#include <memory>
#include <optional>
#include <utility>

#include "base/Decimal.h"
#include "base/Trace.h"
#include "platform/Http.h"
#include "platform/HttpConditionLines.h"
#include "transfer/RangeAnswer.h"
#include "transfer/RangeBodyReader.h"

namespace qw {

namespace {

std::uint64_t endOf(const ByteRange& range) { return range.offset + range.length; }

bool wellFormed(const std::vector<ByteRange>& ranges, std::uint64_t fileSize) {
    std::uint64_t floor = 0;
    for (const ByteRange& range : ranges) {
        if (range.length == 0 || range.offset < floor || range.length > fileSize ||
            range.offset > fileSize - range.length)
            return false;
        floor = endOf(range);
    }
    return true;
}

std::string rangeText(const ByteRange& range) {
    return std::to_string(range.offset) + "-" + std::to_string(endOf(range) - 1);
}

// The ranges from `next` on that one request asks for: what is still missing of
// them (bytes below `from` are there), as many as fit one Range line, or only one.
std::vector<ByteRange> nextBatch(const std::vector<ByteRange>& ranges, std::size_t next,
                                 std::uint64_t from, bool onlyOne, std::string& text) {
    std::vector<ByteRange> batch;
    text.clear();
    const std::size_t room = kHttpRangeLineMax - (sizeof kRangeLinePrefix - 1);
    for (; next < ranges.size(); ++next) {
        ByteRange range = ranges[next];
        if (endOf(range) <= from) continue;
        if (range.offset < from) range = ByteRange{from, endOf(range) - from};
        const std::string piece = rangeText(range);
        const std::size_t grown = text.size() + (text.empty() ? 0 : 1) + piece.size();
        if (!batch.empty() && grown > room) break;
        text += (text.empty() ? "" : ",") + piece;
        batch.push_back(range);
        if (onlyOne) break;
    }
    return batch;
}

std::optional<std::uint64_t> announcedLength(HttpRequest& request, bool& readable) {
    std::string text;
    std::uint64_t length = 0;
    readable = true;
    if (!request.queryContentLength(text)) return std::nullopt;
    readable = parseDecimal64(text, length);
    return length;
}

}  // namespace

HttpRangeSource::HttpRangeSource(HttpConnection& connection, std::string objectPath,
                                 const std::atomic<bool>& abort)
    : connection_(connection), objectPath_(std::move(objectPath)), abort_(abort) {}

RangeSource::Result HttpRangeSource::fetch(const std::vector<ByteRange>& ranges,
                                           std::uint64_t fileSize, RangeSink& sink) {
    if (!wellFormed(ranges, fileSize)) return Result::Failed;
    RangeDelivery delivery(sink, fileSize);
    std::size_t next = 0;
    for (;;) {
        while (next < ranges.size() && endOf(ranges[next]) <= delivery.deliveredTo()) ++next;
        std::string text;
        const std::vector<ByteRange> batch =
            nextBatch(ranges, next, delivery.deliveredTo(), oneRangePerRequest_, text);
        if (batch.empty()) return Result::Ok;
        switch (ask(batch, text, delivery)) {
            case Answer::Delivered:
                break;
            case Answer::RefusedSeveral:
                oneRangePerRequest_ = true;
                break;
            case Answer::WholeFile:
                return Result::WholeFile;
            case Answer::Failed:
                return Result::Failed;
        }
    }
}

HttpRangeSource::Answer HttpRangeSource::ask(const std::vector<ByteRange>& batch,
                                             const std::string& text, RangeDelivery& delivery) {
    if (abort_) return Answer::Failed;
    std::unique_ptr<HttpRequest> request = connection_.openRequest(objectPath_);
    HttpConditions conditions;
    conditions.ranges = text;
    std::string statusText;
    std::uint64_t status = 0;
    if (!request || !request->setConditions(conditions) || !request->send() ||
        !request->queryStatusCode(statusText) || !parseDecimal64(statusText, status)) {
        QW_TRACE("A range request for %s got no answer\n", objectPath_.c_str());
        return Answer::Failed;
    }
    const bool several = batch.size() > 1;
    // A 200 is the whole file. From a server that does not say it sends ranges it is
    // taken as the download: asked again, one range a request, it would send it all
    // once more, after what is on the way of this answer. Leaving an answer unread
    // costs what the client takes to drop it: libcurl closes the connection, WinInet
    // reads on while bytes keep coming (to keep it), on a fast link all of them.
    std::string acceptRanges;
    const bool wholeFile =
        status == 200 && !delivery.begun() &&
        (!several || !request->queryHeader(HttpHeader::AcceptRanges, acceptRanges) ||
         !acceptsByteRanges(acceptRanges));
    // Refused otherwise: one range a request from now on, this answer left unread.
    if (several && !wholeFile && (status == 200 || status == 416 || status == 501)) {
        QW_TRACE("Status %d to %d ranges: one range per request\n", static_cast<int>(status),
                 static_cast<int>(batch.size()));
        return Answer::RefusedSeveral;
    }
    // The whole file only before any range went on: the sink takes one or the other.
    if (status != 206 && !wholeFile) {
        QW_TRACE("Status %d to a range request\n", static_cast<int>(status));
        return Answer::Failed;
    }
    bool lengthReadable = true;
    const std::optional<std::uint64_t> announced = announcedLength(*request, lengthReadable);
    if (!lengthReadable) return Answer::Failed;
    RangeBodyReader body(*request, abort_, received_, announced);
    if (wholeFile) {
        return readWholeAnswer(body, announced, delivery) ? Answer::WholeFile : Answer::Failed;
    }
    std::string contentType;
    request->queryHeader(HttpHeader::ContentType, contentType);
    if (!readRangeAnswer(*request, body, byterangesBoundary(contentType), batch, delivery)) {
        QW_TRACE("A broken or hostile answer to ranges %s\n", text.substr(0, 200).c_str());
        return Answer::Failed;
    }
    return Answer::Delivered;
}

}  // namespace qw
