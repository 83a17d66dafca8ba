// The transfer's use of what earlier downloads kept (DownloadOrder): a copy makes the
// file after a 304, the first bytes of a broken download go on after a 206 that is
// exactly their rest, a plain request follows when neither works out, and the bytes
// of a transfer that breaks off move to the partial slot.
#include <algorithm>
#include <vector>

#include "base/Decimal.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "download/ContentRange.h"
#include "download/HttpTransfer.h"
#include "download/TransferObserver.h"
#include "download/TransferTexts.h"
#include "platform/Files.h"
#include "platform/Http.h"

namespace qw {

namespace {

// Kept bytes are local: read in larger pieces than the network's chunks.
constexpr std::size_t kKeptCopyBytes = 64 * 1024;

}  // namespace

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
    const bool lengthFits = !request_->queryContentLength(lengthText) ||
                            (parseDecimal64(lengthText, length) && length == total - from);
    if (first != from || total != expectedTotal || last + 1 != total || !lengthFits) {
        QW_TRACE("A 206 with %s for bytes %llu- of %llu\n", rangeText.c_str(),
                 static_cast<unsigned long long>(from),
                 static_cast<unsigned long long>(expectedTotal));
        return false;
    }
    report_.total = total;
    return true;
}

bool HttpTransfer::copyKeptBytes(const KeptFile& kept) {
    const std::uint64_t length = kept.length;
    OpenedFile source = files_.open(kept.dataPath, FileOpenOptions::readShared());
    std::uint64_t copied = 0;
    if (source) {
        std::vector<char> buffer(kKeptCopyBytes);
        try {
            while (copied < length) {
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(buffer.size(), length - copied));
                const std::size_t got = source.file->read(buffer.data(), want);
                if (got == 0) break;
                if (abortRequested_) {
                    endCancelled();
                    return false;
                }
                if (!writeToTarget(buffer.data(), got)) return false;
                copied += got;
                observer_.transferProgress(copied);
            }
        } catch (const FileError& error) {
            QW_TRACE("Failed to read the kept %s: %s\n", kept.dataPath.c_str(), error.what());
        }
    }
    if (copied == length) return true;
    QW_TRACE("The kept %s gave %llu of %llu bytes\n", kept.dataPath.c_str(),
             static_cast<unsigned long long>(copied), static_cast<unsigned long long>(length));
    if (reopenTargetFile()) startOver();
    return false;
}

void HttpTransfer::finishFromKeptCopy() {
    // The answer has no body; what the copy was fetched with still names the file,
    // unless the server sent newer validators along.
    if (report_.validators.etag.empty()) report_.validators.etag = keptCopy_->validators.etag;
    if (report_.validators.lastModified.empty())
        report_.validators.lastModified = keptCopy_->validators.lastModified;
    status(IDS_NOT_MODIFIED);
    observer_.transferLength(keptCopy_->length);
    observer_.transferCounting(0, keptCopy_->length);
    if (!copyKeptBytes(*keptCopy_)) return;
    report_.source = DownloadReport::Source::KeptCopy;
    report_.total = keptCopy_->length;
    reached(WorkerPoint::BodyEnded);
    closeCompleteTarget();
}

void HttpTransfer::resumeFromKeptPartial() {
    if (!rangeFits(keptPartial_->length, keptPartial_->total)) {
        startOver();
        return;
    }
    statusWith(IDS_RESUMING, formatSize(keptPartial_->length));
    observer_.transferLength(keptPartial_->total);
    observer_.transferCounting(0, keptPartial_->total);
    if (!copyKeptBytes(*keptPartial_)) return;
    report_.source = DownloadReport::Source::Resumed;
    copyBody(keptPartial_->length, keptPartial_->total);
}

void HttpTransfer::startOver() {
    if (abortRequested_) {
        endCancelled();
        return;
    }
    QW_TRACE("Starting %s over with a plain request\n", sourceUrl_.c_str());
    report_ = DownloadReport();
    request_.reset();
    if (!openRequest(false)) return;
    std::uint32_t status = 0;
    if (sendWithLogin(status) && startHashing()) copyBody(0, 0);
}

bool HttpTransfer::mayResumeNow(std::uint32_t code, std::uint64_t received,
                                std::uint64_t total) const {
    // A time-out is the slow-server cut: asking the same server again would let it
    // hold the pass for as long once more.
    return resumesLeft_ > 0 && !abortRequested_ && code != kHttpErrorTimeout && received > 0 &&
           received < total && !report_.validators.forRange().empty();
}

void HttpTransfer::resumeNow(std::uint64_t received, std::uint64_t total) {
    --resumesLeft_;
    QW_TRACE("Resuming %s after %llu of %llu bytes\n", sourceUrl_.c_str(),
             static_cast<unsigned long long>(received), static_cast<unsigned long long>(total));
    statusWith(IDS_RESUMING, formatSize(received));
    // Until the rest is under way, a failure keeps these bytes as a break would.
    resuming_ = std::make_pair(received, total);
    const std::string ifRange = report_.validators.forRange();
    request_.reset();
    if (!openRequest(false)) return;
    HttpConditions conditions;
    conditions.rangeFrom = received;
    conditions.ifRange = ifRange;
    if (!request_->setConditions(conditions)) {
        failWithCode(IDS_DOWNLOAD_FAILED, 0);
        return;
    }
    askedRange_ = true;
    std::uint32_t status = 0;
    if (!sendWithLogin(status)) return;
    const bool rest = status == 206 && rangeFits(received, total);
    resuming_.reset();
    if (rest) {
        copyBody(received, total);
        return;
    }
    // The file changed meanwhile (a whole new one came), or the range is not the rest:
    // the file starts again from its first byte.
    if (!reopenTargetFile() || !startHashing()) return;
    report_.source = DownloadReport::Source::Server;
    report_.total = 0;
    if (status == 200) {
        copyBody(0, 0);
    } else {
        startOver();
    }
}

void HttpTransfer::breakOff(std::uint32_t code, std::uint64_t received, std::uint64_t total) {
    const bool resumable = !partialSlot_.empty() && received > 0 && received < total &&
                           !report_.validators.forRange().empty();
    if (!resumable) {
        bytesFault_ = true;
        failWithCode(IDS_DOWNLOAD_FAILED, code);
        return;
    }
    if (code == 0) code = http_.lastError();
    failureText_ = loadFormatted(IDS_DOWNLOAD_FAILED, {errorCodeText(code)});
    bool closed = false;
    try {
        targetFile_->close();
        closed = true;
    } catch (const FileError& error) {
        QW_TRACE("Failed to write out the broken download: %s\n", error.what());
    }
    if (closed) {
        try {
            files_.replace(targetPath_, partialSlot_);
            report_.total = total;
            report_.partialKept = true;
        } catch (const FileError& error) {
            QW_TRACE("Failed to keep the broken download: %s\n", error.what());
        }
    }
    if (!report_.partialKept) discardTargetFile();
    done(true);
}

}  // namespace qw
