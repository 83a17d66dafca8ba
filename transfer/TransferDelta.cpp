// A delta update of the plan's file (FetchPlan::delta): the block map from its URL,
// checked against its hash; the current version matched against it; only the ranges it
// lacks fetched from the file's server; the file assembled in order under the target
// name and checked against its hash. Every way this can fail leads back to the plain
// request of the same transfer, so a delta never fails a file that a whole download
// would bring; the current version is only ever read.
#include <algorithm>

#include "base/Decimal.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "delta/BlockMap.h"
#include "delta/BlockMatcher.h"
#include "delta/DeltaAssembler.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "transfer/HttpTransfer.h"
#include "transfer/TransferObserver.h"
#include "transfer/TransferTexts.h"
#include "transfer/UrlParse.h"

namespace qw {
namespace {

// What a range costs beyond its bytes: a request or a part's headers. Ranges that
// would cost the file's size or more are not worth it.
constexpr std::uint64_t kRangeOverheadBytes = 200;
constexpr std::size_t kMapReadBytes = 16 * 1024;

// Hands the source's bytes to the assembler and counts them as the transfer's
// progress: the progress, rate and time left are those of the bytes fetched.
class CountingSink : public RangeSink {
  public:
    CountingSink(RangeSink& inner, const RangeSource*& source, std::uint64_t toFetch,
                 std::uint64_t fileSize, TransferObserver& observer)
        : inner_(inner),
          source_(source),
          toFetch_(toFetch),
          fileSize_(fileSize),
          observer_(observer) {}
    bool begin(bool wholeFile) override {
        if (wholeFile) {
            // A server that ignores ranges sends it all: shown as the download it is,
            // counted as it comes.
            toFetch_ = 0;
            observer_.transferStatus(loadString(IDS_RETRIEVING_FILE));
            observer_.transferLength(fileSize_);
            observer_.transferCounting(0, fileSize_);
        }
        return inner_.begin(wholeFile);
    }
    bool bytes(std::uint64_t offset, const char* data, std::size_t size) override {
        if (!inner_.bytes(offset, data, size)) return false;
        const std::uint64_t received = source_->bytesReceived();
        observer_.transferProgress(toFetch_ != 0 ? std::min(received, toFetch_) : received);
        return true;
    }

  private:
    RangeSink& inner_;
    const RangeSource*& source_;
    std::uint64_t toFetch_;
    std::uint64_t fileSize_;
    TransferObserver& observer_;
};

}  // namespace

std::optional<HttpTransfer::Outcome> HttpTransfer::tryDelta() {
    const DeltaSource& delta = *plan_.delta;
    if (!plan_.expected || !plan_.exactSize || !plan_.sizeLimit) return std::nullopt;
    const std::uint64_t fileSize = *plan_.sizeLimit;
    // The connection serves the map and the ranges first.
    request_.reset();

    OpenedFile base = files_.open(delta.basePath, FileOpenOptions::readShared());
    if (!base) {
        QW_TRACE("No current version %s to reuse\n", delta.basePath.c_str());
        return leaveDelta();
    }
    status(IDS_GETTING_FILE_INFO);
    // Held until the delta ends: the map, its matching, then the match and its ranges.
    std::optional<MapMemory::Grant> memory;
    std::optional<BlockMap> map = fetchBlockMap(delta, memory);
    if (!map) return leaveDelta();
    std::optional<BlockMatch> match;
    MatchEnd end = MatchEnd::Matched;
    try {
        match = matchBlocks(
            *base.file, *map, [this] { return !abortRequested_; }, &end);
    } catch (const FileError& error) {
        QW_TRACE("Failed to read the current version: %s\n", error.what());
    }
    if (end == MatchEnd::GaveUp)
        QW_TRACE("The block map of %s asks for more work than the file is worth\n",
                 source_.url.c_str());
    // The checksums have served: the ranges take their place.
    map->weak = std::vector<std::uint32_t>();
    map->strong = std::vector<std::uint64_t>();
    if (!match || match->reusedBytes == 0) return leaveDelta();
    const std::vector<ByteRange> ranges = missingRanges(*map, *match);
    std::uint64_t toFetch = 0;
    for (const ByteRange& range : ranges) toFetch += range.length;
    if (toFetch + ranges.size() * kRangeOverheadBytes >= fileSize) {
        QW_TRACE("The ranges of %s would cost more than the file\n", source_.url.c_str());
        return leaveDelta();
    }
    BlockMapHeader fetched;
    fetched.blocks = map->blockCount();
    report_.fetched = fetched.mapBytes();
    if (auto ended = assembleFromDelta(*base.file, *map, *match, ranges, toFetch)) return ended;
    return leaveDelta();
}

std::optional<BlockMap> HttpTransfer::fetchBlockMap(const DeltaSource& delta,
                                                    std::optional<MapMemory::Grant>& memory) {
    ParsedUrl parsed;
    if (!parseUrl(delta.mapUrl, parsed) ||
        (parsed.serviceKind != kServiceHttp && parsed.serviceKind != kServiceHttps)) {
        QW_TRACE("Not a block map URL: %s\n", delta.mapUrl.c_str());
        return std::nullopt;
    }
    // The map usually sits beside the index, on the file's server or another one.
    std::unique_ptr<HttpConnection> own;
    HttpConnection* connection = connection_.get();
    if (parsed.serverName != source_.serverName || parsed.port != source_.port ||
        parsed.serviceKind != source_.serviceKind) {
        own = session_->connect(parsed.serverName, parsed.port, std::string(), std::string(),
                                parsed.serviceKind);
        connection = own.get();
    }
    std::unique_ptr<HttpRequest> request =
        connection ? connection->openRequest(parsed.objectPath) : nullptr;
    blockMapAsked_ = true;
    std::string statusText;
    if (!request || !request->send() || !request->queryStatusCode(statusText) ||
        statusText != "200") {
        QW_TRACE("No block map from %s (%s)\n", delta.mapUrl.c_str(), statusText.c_str());
        return std::nullopt;
    }
    // Bounded by what a map of the listed size can hold, before and while it comes.
    const std::uint64_t limit = blockMapSizeLimit(*plan_.sizeLimit);
    std::string lengthText;
    std::uint64_t length = 0;
    if (request->queryContentLength(lengthText) &&
        (!parseDecimal64(lengthText, length) || length > limit))
        return std::nullopt;
    std::unique_ptr<Sha256> sha256 = createSha256();
    if (!sha256) return std::nullopt;
    // The header first: it tells the map's length and what it costs, taken from the
    // pass's map memory before any of it is held.
    std::string header;
    std::optional<BlockMapReader> reader;
    std::uint64_t received = 0;
    char buffer[kMapReadBytes];
    for (;;) {
        const std::size_t want = reader ? sizeof buffer : BlockMapHeader::kBytes - header.size();
        std::size_t got = 0;
        if (abortRequested_ || !request->read(buffer, want, got)) return std::nullopt;
        if (got == 0) break;
        if (got > limit - received) {
            QW_TRACE("The block map from %s runs past %llu bytes\n", delta.mapUrl.c_str(),
                     static_cast<unsigned long long>(limit));
            return std::nullopt;
        }
        received += got;
        sha256->update(buffer, got);
        if (reader) {
            if (!reader->take(buffer, got)) return std::nullopt;
            continue;
        }
        header.append(buffer, got);
        if (header.size() < BlockMapHeader::kBytes) continue;
        const std::optional<BlockMapHeader> parsedHeader =
            parseBlockMapHeader(header.data(), *plan_.sizeLimit);
        if (!parsedHeader || (length != 0 && length != parsedHeader->mapBytes())) {
            QW_TRACE("The block map from %s is not one of its file\n", delta.mapUrl.c_str());
            return std::nullopt;
        }
        memory = mapMemory_->take(matchingMemory(parsedHeader->blocks, parsedHeader->blockSize),
                                  abortRequested_);
        if (!memory) {
            QW_TRACE("The block map from %s would hold more memory than the pass allows\n",
                     delta.mapUrl.c_str());
            return std::nullopt;
        }
        reader.emplace(*parsedHeader);
    }
    if (sha256->finish() != delta.mapSha256) {
        QW_TRACE("The block map from %s does not match its hash\n", delta.mapUrl.c_str());
        return std::nullopt;
    }
    std::optional<BlockMap> map = reader ? reader->finish() : std::nullopt;
    if (!map) QW_TRACE("The block map of %s is not one of its file\n", source_.url.c_str());
    return map;
}

std::optional<HttpTransfer::Outcome> HttpTransfer::assembleFromDelta(
    File& base, const BlockMap& map, const BlockMatch& match, const std::vector<ByteRange>& ranges,
    std::uint64_t toFetch) {
    std::unique_ptr<RangeSource> source =
        rangeSources_ ? rangeSources_(*connection_, source_.objectPath, abortRequested_) : nullptr;
    if (!source && !ranges.empty()) {
        QW_TRACE("No range source in this build\n");
        return std::nullopt;
    }
    if (auto failed = startHashing()) return failed;
    observer_.transferStatus(loadFormatted(
        IDS_DELTA_REUSING, {formatSize(match.reusedBytes), formatSize(map.fileSize)}));
    observer_.transferLength(toFetch);
    observer_.transferCounting(0, toFetch);

    std::optional<Outcome> writeFailed;
    DeltaAssembler assembler(base, map, match,
                             [this, &writeFailed](const char* data, std::size_t size) {
                                 if (abortRequested_) return false;
                                 if (const std::uint32_t error = target_.write(data, size))
                                     writeFailed = localFault(error);
                                 return !writeFailed;
                             });
    const RangeSource* counted = source.get();
    CountingSink sink(assembler, counted, toFetch, map.fileSize, observer_);
    const RangeSource::Result result =
        ranges.empty() ? RangeSource::Result::Ok : source->fetch(ranges, map.fileSize, sink);
    if (source) report_.fetched += source->bytesReceived();
    // A write that failed has failed the transfer, as it would a whole download's.
    if (writeFailed) return writeFailed;
    if (abortRequested_) return Outcome::of(Kind::Cancelled);
    if (result == RangeSource::Result::Failed || !assembler.finish()) {
        QW_TRACE("The ranges of %s did not make the file\n", source_.url.c_str());
        return std::nullopt;
    }
    if (const std::uint32_t error = target_.close()) return localFault(error);
    if (!target_.matchesHash()) {
        QW_TRACE("The file made from %s's ranges does not match its SHA-256\n",
                 source_.url.c_str());
        return std::nullopt;
    }
    report_.source = DownloadReport::Source::Server;
    report_.total = map.fileSize;
    report_.reused = assembler.wholeFileSent() ? 0 : match.reusedBytes;
    // A copy kept to be revalidated needs the server's name for this version.
    if (source_.keptCopy) askValidators();
    reached(WorkerPoint::BodyEnded);
    return Outcome::of(abortRequested_ ? Kind::Cancelled : Kind::Complete);
}

void HttpTransfer::askValidators() {
    // The last byte alone: its answer's headers name the version.
    request_ = connection_->openRequest(source_.objectPath);
    HttpConditions conditions;
    conditions.rangeFrom = *plan_.sizeLimit - 1;
    std::string statusText;
    if (!request_ || !request_->setConditions(conditions) || !request_->send() ||
        !request_->queryStatusCode(statusText) || statusText != "206") {
        QW_TRACE("No validators for %s\n", source_.url.c_str());
        request_.reset();
        return;
    }
    readValidators();
    char rest[16];
    std::size_t got = 0;
    while (request_->read(rest, sizeof rest, got) && got != 0) {
    }
    request_.reset();
}

std::optional<HttpTransfer::Outcome> HttpTransfer::leaveDelta() {
    if (abortRequested_) return Outcome::of(Kind::Cancelled);
    QW_TRACE("Fetching %s whole\n", source_.url.c_str());
    const std::uint64_t fetched = report_.fetched;
    report_ = DownloadReport();
    report_.fetched = fetched;
    if (auto failed = recreateTarget()) return failed;
    return openRequest(true);
}

}  // namespace qw
