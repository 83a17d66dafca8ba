// The file's body into the target: the length announced and held against the plan's
// limit, the chunks written and counted, the end checked against the length, and a
// body that breaks off mid-way asked for its rest at once while the plan allows.
#include "base/Decimal.h"
#include "base/Trace.h"
#include "platform/Http.h"
#include "transfer/HttpTransfer.h"
#include "transfer/TransferObserver.h"
#include "transfer/TransferTexts.h"

namespace qw {

HttpTransfer::Outcome HttpTransfer::copyBody(std::uint64_t alreadyThere, std::uint64_t total) {
    Outcome outcome = copyBodyOnce(alreadyThere, total);
    while (outcome.is(Kind::Broken) && mayResumeNow(outcome))
        outcome = resumeNow(outcome.received, outcome.total);
    return outcome;
}

HttpTransfer::Outcome HttpTransfer::copyBodyOnce(std::uint64_t alreadyThere, std::uint64_t total) {
    HttpRequest& request = *request_;
    // Known for the rest of a resumed file, which the progress counts whole, under
    // the resuming status.
    std::optional<std::uint64_t> length;
    if (total != 0) {
        length = total;
    } else {
        status(IDS_GETTING_FILE_INFO);
        std::string lengthText;
        if (request.queryContentLength(lengthText)) {
            length = leadingDecimal(lengthText);
            // Refused before the body; with a limit, a length that is no number too.
            std::uint64_t announced = 0;
            if (plan_.sizeLimit && (!parseDecimal64(lengthText, announced) || !sizeFits(announced)))
                return refuseSize(*length);
            report_.total = *length;
            observer_.transferLength(*length);
        }
        status(IDS_RETRIEVING_FILE);
    }
    const std::uint64_t knownTotal = length.value_or(0);

    observer_.transferCounting(alreadyThere, length);
    std::uint64_t received = alreadyThere;

    // Read straight into the target's batch, as much at a time as the client's reads
    // return without holding back what has come (request.readBytes()).
    const std::size_t most = request.readBytes();
    for (;;) {
        std::size_t room = 0;
        char* into = target_.room(room);
        std::size_t got = 0;
        if (!request.read(into, room < most ? room : most, got)) {
            const std::uint32_t code = http_.lastError();
            QW_TRACE("Failed in call to InternetReadFile, Error:%d\n", static_cast<int>(code));
            return Outcome::broken(code, received, knownTotal, true);
        }
        if (got == 0) break;
        reached(WorkerPoint::ChunkRead);
        if (abortRequested_) break;
        if (plan_.sizeLimit && got > *plan_.sizeLimit - received) return refuseSize(received + got);
        if (const std::uint32_t error = target_.commit(got)) return localFault(error);
        received += got;
        observer_.transferProgress(received);
    }

    reached(WorkerPoint::BodyEnded);
    if (!abortRequested_ && received < knownTotal) {
        QW_TRACE("The body ended after %llu of %llu bytes\n",
                 static_cast<unsigned long long>(received),
                 static_cast<unsigned long long>(knownTotal));
        return Outcome::broken(kHttpErrorConnectionAborted, received, knownTotal, true);
    }
    return closeComplete();
}

HttpTransfer::Outcome HttpTransfer::closeComplete() {
    if (!abortRequested_) {
        if (const std::uint32_t error = target_.close()) return localFault(error);
    }
    // Also when the abort came while the file was being closed.
    if (abortRequested_) return Outcome::of(Kind::Cancelled);
    if (!target_.matchesHash()) {
        QW_TRACE("The download does not match its SHA-256\n");
        Outcome mismatch = Outcome::of(Kind::BytesFault);
        mismatch.hashMismatch = true;
        return mismatch;
    }
    return Outcome::of(Kind::Complete);
}

bool HttpTransfer::sizeFits(std::uint64_t length) const {
    if (!plan_.sizeLimit) return true;
    return plan_.exactSize ? length == *plan_.sizeLimit : length <= *plan_.sizeLimit;
}

HttpTransfer::Outcome HttpTransfer::refuseSize(std::uint64_t length) {
    QW_TRACE("Refused %s: %llu bytes where the limit is %s%llu\n", source_.url.c_str(),
             static_cast<unsigned long long>(length), plan_.exactSize ? "" : "at most ",
             static_cast<unsigned long long>(*plan_.sizeLimit));
    return Outcome::failure(Kind::BytesFault, loadString(IDS_DOWNLOAD_WRONG_SIZE));
}

bool HttpTransfer::keepable(const Outcome& broken) const {
    return !plan_.partialSlot.empty() && broken.received > 0 && broken.received < broken.total &&
           !report_.validators.forRange().empty();
}

bool HttpTransfer::mayResumeNow(const Outcome& broken) const {
    // A time-out is the slow-server cut: asking the same server again would let it
    // hold the pass for as long once more.
    return broken.midBody && source_.resumesLeft > 0 && !abortRequested_ &&
           broken.code != kHttpErrorTimeout && broken.received > 0 &&
           broken.received < broken.total && !report_.validators.forRange().empty();
}

HttpTransfer::Outcome HttpTransfer::resumeNow(std::uint64_t received, std::uint64_t total) {
    --source_.resumesLeft;
    QW_TRACE("Resuming %s after %llu of %llu bytes\n", source_.url.c_str(),
             static_cast<unsigned long long>(received), static_cast<unsigned long long>(total));
    statusWith(IDS_RESUMING, formatSize(received));
    // Until the rest is under way, a failure keeps these bytes as a break would.
    const auto keepBytes = [&](const Outcome& failed) {
        if (failed.is(Kind::Cancelled)) return failed;
        return Outcome::broken(failed.code != 0 ? failed.code : http_.lastError(), received, total,
                               false);
    };
    const std::string ifRange = report_.validators.forRange();
    request_.reset();
    if (auto failed = openRequest(false)) return keepBytes(*failed);
    HttpConditions conditions;
    conditions.rangeFrom = received;
    conditions.ifRange = ifRange;
    if (!request_->setConditions(conditions)) return keepBytes(localFault(0));
    source_.askedRange = true;
    const Outcome answer = sendRequest();
    if (answer.ended()) return keepBytes(answer);
    if (answer.is(Kind::Rest) && rangeFits(received, total)) return copyBody(received, total);
    // The file changed meanwhile (a whole new one came), or the range is not the rest:
    // the file starts again from its first byte.
    if (auto failed = recreateTarget()) return *failed;
    if (auto failed = startHashing()) return *failed;
    report_.source = DownloadReport::Source::Server;
    report_.total = 0;
    return answer.is(Kind::Body) ? copyBody(0, 0) : startOver();
}

}  // namespace qw
