// The transfer's use of what earlier downloads kept (FetchPlan): a copy makes the file
// after a 304, the first bytes of a broken download go on after a 206 that is exactly
// their rest, and a plain request follows when neither works out.
#include <algorithm>
#include <vector>

#include "base/Decimal.h"
#include "base/FileError.h"
#include "base/Trace.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "transfer/ContentRange.h"
#include "transfer/HttpTransfer.h"
#include "transfer/TransferObserver.h"
#include "transfer/TransferTexts.h"

namespace qw {

namespace {

// Kept bytes are local: read in larger pieces than the network's chunks.
constexpr std::size_t kKeptCopyBytes = 64 * 1024;

}  // namespace

// Accepts a 206 only when it runs from the first missing byte to the end of a file of the expected
// length. With 600 bytes kept of 1000, that is first 600, last 999, total 1000. On false, report_
// is left as it was and fromKeptPartial starts over before copying any kept byte.
bool HttpTransfer::rangeFits(std::uint64_t from, std::uint64_t expectedTotal) {
    std::string rangeText;
    std::uint64_t first = 0, last = 0, total = 0;
    if (!request_->queryHeader(HttpHeader::ContentRange, rangeText) ||
        !parseContentRange(rangeText, first, last, total)) {
        QW_TRACE("A 206 without a readable Content-Range: %s\n", rangeText.c_str());
        return false;
    }
    std::string lengthText;
    std::uint64_t length = 0;
    // A missing Content-Length is accepted, but one that came must be readable and name exactly
    // the rest: 400 in the example of 600 kept out of 1000.
    const bool lengthFits = !request_->queryContentLength(lengthText) ||
                            (parseDecimal64(lengthText, length) && length == total - from);
    // The last position is inclusive, so an answer that reaches the end has last + 1 equal to
    // total (999 + 1 = 1000).
    if (first != from || total != expectedTotal || last + 1 != total || !lengthFits) {
        QW_TRACE("A 206 with %s for bytes %llu- of %llu\n", rangeText.c_str(),
                 static_cast<unsigned long long>(from),
                 static_cast<unsigned long long>(expectedTotal));
        return false;
    }
    report_.total = total;
    return true;
}

// An empty result means all kept bytes went to the target and the caller goes on. An outcome means
// the transfer was already decided here, perhaps by a whole plain download through startOver, so
// the caller must return it unchanged.
std::optional<HttpTransfer::Outcome> HttpTransfer::copyKeptBytes(const KeptFile& kept) {
    const std::uint64_t length = kept.length;
    // A kept file that does not open leaves copied at 0 and is then treated like one that is too
    // short.
    OpenedFile source = files_.open(kept.dataPath, FileOpenOptions::readShared());
    std::uint64_t copied = 0;
    if (source) {
        std::vector<char> buffer(kKeptCopyBytes);
        try {
            while (copied < length) {
                // Never asks for more than the recorded length, even if the file on disk is
                // longer. A length of 150000 is read as 65536, 65536 and 18928 bytes.
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(buffer.size(), length - copied));
                const std::size_t got = source.file->read(buffer.data(), want);
                if (got == 0) break;
                if (abortRequested_) return Outcome::of(Kind::Cancelled);
                // A failed write ends the transfer, as a plain request would need the same target.
                // A failed read only leaves the copy short, and the file is fetched instead.
                if (const std::uint32_t error = target_.write(buffer.data(), got))
                    return localFault(error);
                copied += got;
                observer_.transferProgress(copied);
            }
        } catch (const FileError& error) {
            QW_TRACE("Failed to read the kept %s: %s\n", kept.dataPath.c_str(), error.what());
        }
    }
    if (copied == length) return std::nullopt;
    QW_TRACE("The kept %s gave %llu of %llu bytes\n", kept.dataPath.c_str(),
             static_cast<unsigned long long>(copied), static_cast<unsigned long long>(length));
    // The target may already hold some of the kept bytes, and startOver does not empty it, so it
    // is made anew first.
    if (auto failed = recreateTarget()) return failed;
    return startOver();
}

HttpTransfer::Outcome HttpTransfer::fromKeptCopy() {
    const KeptFile& copy = *source_.keptCopy;
    // The answer has no body; what the copy was fetched with still names the file,
    // unless the server sent newer validators along.
    if (report_.validators.etag.empty()) report_.validators.etag = copy.validators.etag;
    if (report_.validators.lastModified.empty())
        report_.validators.lastModified = copy.validators.lastModified;
    status(IDS_NOT_MODIFIED);
    observer_.transferLength(copy.length);
    observer_.transferCounting(0, copy.length);
    // The source and total are set only after the copy worked: a fallback through startOver has
    // cleared report_ and filled it for the plain download.
    if (auto other = copyKeptBytes(copy)) return *other;
    report_.source = DownloadReport::Source::KeptCopy;
    report_.total = copy.length;
    reached(WorkerPoint::BodyEnded);
    return closeComplete();
}

HttpTransfer::Outcome HttpTransfer::fromKeptPartial() {
    const KeptFile& partial = *source_.keptPartial;
    // Nothing has been copied into the target here yet, so starting over needs no new one.
    if (!rangeFits(partial.length, partial.total)) return startOver();
    statusWith(IDS_RESUMING, formatSize(partial.length));
    observer_.transferLength(partial.total);
    observer_.transferCounting(0, partial.total);
    if (auto other = copyKeptBytes(partial)) return *other;
    report_.source = DownloadReport::Source::Resumed;
    // The body continues right behind the kept bytes, so counting goes on from partial.length.
    return copyBody(partial.length, partial.total);
}

// Drops what the earlier answer left in report_ and asks again. Hashing has to begin before the
// first body byte, because the target hashes bytes as it writes them out and does not go back for
// earlier ones.
HttpTransfer::Outcome HttpTransfer::startOver() {
    if (abortRequested_) return Outcome::of(Kind::Cancelled);
    QW_TRACE("Starting %s over with a plain request\n", source_.url.c_str());
    report_ = DownloadReport();
    request_.reset();
    if (auto failed = openRequest(false)) return *failed;
    const Outcome answer = sendRequest();
    if (answer.ended()) return answer;
    if (auto failed = startHashing()) return *failed;
    return copyBody(0, 0);
}

}  // namespace qw
