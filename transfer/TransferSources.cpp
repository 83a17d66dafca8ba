// Where a transfer fetches from, when the first place is not enough: a busy server's
// short wait is waited out, and a server that fails hands the transfer on to the next
// mirror (FetchPlan::alternatives).
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/Strings.h"
#include "base/Trace.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "transfer/BusyBudget.h"
#include "transfer/HttpTransfer.h"
#include "transfer/RetryAfter.h"

namespace qw {

// Decides whether a failure may be cured by another server. No answer, a 404 or a 5xx moves on,
// while a 403, a local fault or a cancel does not.
bool HttpTransfer::worthAnotherSource(const Outcome& outcome) const {
    if (abortRequested_) return false;
    switch (outcome.kind) {
        case Kind::BytesFault:
            return true;
        case Kind::Broken:
            // Bytes that wait for the next start stay with this server.
            return !keepable(outcome);
        case Kind::Refused:
            return outcome.status == 0 || outcome.status == 404 || outcome.status >= 500;
        default:
            return false;
    }
}

// Each alternative is used up before its URL is checked, so one that takeUrl rejects is skipped
// for good. When the list runs out, outcome is untouched and the earlier failure stands; it is
// replaced only when the target cannot be recreated.
bool HttpTransfer::nextSource(Outcome& outcome) {
    while (nextAlternative_ < plan_.alternatives.size()) {
        Source next;
        if (!takeUrl(plan_.alternatives[nextAlternative_++], next)) continue;
        next.resumesLeft = plan_.resumesNow;
        source_ = std::move(next);
        QW_TRACE("Trying %s\n", source_.url.c_str());
        // Let go from the inside out: the request, then its connection, then the session. The
        // report and the target are renewed too, so nothing from the failed server mixes with the
        // next one's bytes.
        request_.reset();
        connection_.reset();
        session_.reset();
        report_ = DownloadReport();
        if (auto failed = recreateTarget()) {
            outcome = *failed;
            return false;
        }
        statusWith(IDS_TRYING_MIRROR, source_.serverName);
        return true;
    }
    return false;
}

std::optional<std::chrono::steady_clock::duration> HttpTransfer::busyWait() {
    if (source_.waitedOutBusy) return std::nullopt;
    std::string value;
    if (!request_->queryHeader(HttpHeader::RetryAfter, value)) return std::nullopt;
    const std::optional<std::uint64_t> seconds = retryAfterSeconds(value, unixTime());
    if (!seconds || *seconds > kLongestBusyWait) {
        QW_TRACE("Not waiting for Retry-After: %s\n", value.c_str());
        return std::nullopt;
    }
    const std::string server = source_.serverName + ":" + std::to_string(source_.port);
    // The budget is asked last, after a missing, unreadable or too long Retry-After has been
    // turned down. Only a granted claim marks this source as having had its wait.
    const std::optional<std::chrono::steady_clock::duration> wait =
        busyBudget_->claim(server, *seconds, std::chrono::steady_clock::now());
    if (!wait) {
        QW_TRACE("Not waiting for %s again, or past the pass's waits\n", server.c_str());
        return std::nullopt;
    }
    source_.waitedOutBusy = true;
    return wait;
}

// Sleeps in steps of at most 50 ms so that an abort is noticed soon. False means aborted.
bool HttpTransfer::waitOut(std::chrono::steady_clock::duration wait) {
    constexpr auto kStep = std::chrono::milliseconds(50);
    const auto end = std::chrono::steady_clock::now() + wait;
    std::uint64_t shown = 0;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        if (abortRequested_) return false;
        // Whole seconds left, rounded up: a wait joined halfway counts down from there.
        const auto left = std::chrono::ceil<std::chrono::seconds>(end - now).count();
        // The status changes only when the rounded second does: 2.3 s left shows 3, and 2 appears
        // once 2.0 s are left. Inside the loop at least 1 is left, so the first pass always shows
        // a number.
        if (static_cast<std::uint64_t>(left) != shown) {
            shown = static_cast<std::uint64_t>(left);
            statusWith(IDS_SERVER_BUSY, std::to_string(shown));
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kStep, end - now));
    }
    // An abort may have come during the last sleep, after the loop's own check.
    return !abortRequested_;
}

}  // namespace qw
