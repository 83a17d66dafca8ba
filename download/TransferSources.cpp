// Where a transfer fetches from, when the first place is not enough: a busy server's
// short wait is waited out, and a server that fails hands the transfer on to the next
// mirror (DownloadOrder::alternatives).
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/Strings.h"
#include "base/Trace.h"
#include "download/BusyBudget.h"
#include "download/HttpTransfer.h"
#include "download/RetryAfter.h"
#include "platform/Clock.h"
#include "platform/Http.h"

namespace qw {

bool HttpTransfer::worthAnotherSource() const {
    if (!failed_ || abortRequested_ || localFault_ || report_.partialKept) return false;
    return bytesFault_ || lastStatus_ == 0 || lastStatus_ == 404 || lastStatus_ >= 500;
}

bool HttpTransfer::nextSource() {
    while (nextAlternative_ < alternatives_.size()) {
        if (!takeUrl(alternatives_[nextAlternative_++])) continue;
        QW_TRACE("Trying %s\n", sourceUrl_.c_str());
        request_.reset();
        connection_.reset();
        session_.reset();
        // Kept bytes and their validators belong to the first server.
        keptCopy_.reset();
        keptPartial_.reset();
        report_ = DownloadReport();
        failureText_.clear();
        hashMismatch_ = failed_ = localFault_ = bytesFault_ = false;
        lastStatus_ = 0;
        resumesLeft_ = resumesNow_;
        waitedOutBusy_ = false;
        if (!reopenTargetFile()) return false;
        statusWith(IDS_TRYING_MIRROR, serverName_);
        return true;
    }
    return false;
}

std::optional<std::chrono::steady_clock::duration> HttpTransfer::busyWait() {
    if (waitedOutBusy_) return std::nullopt;
    std::string value;
    if (!request_->queryHeader(HttpHeader::RetryAfter, value)) return std::nullopt;
    const std::optional<std::uint64_t> seconds = retryAfterSeconds(value, unixTime());
    if (!seconds || *seconds > kLongestBusyWait) {
        QW_TRACE("Not waiting for Retry-After: %s\n", value.c_str());
        return std::nullopt;
    }
    const std::string server = serverName_ + ":" + std::to_string(serverPort_);
    const std::optional<std::chrono::steady_clock::duration> wait =
        busyBudget_->claim(server, *seconds, std::chrono::steady_clock::now());
    if (!wait) {
        QW_TRACE("Not waiting for %s again, or past the pass's waits\n", server.c_str());
        return std::nullopt;
    }
    waitedOutBusy_ = true;
    return wait;
}

bool HttpTransfer::waitOut(std::chrono::steady_clock::duration wait) {
    constexpr auto kStep = std::chrono::milliseconds(50);
    const auto end = std::chrono::steady_clock::now() + wait;
    std::uint64_t shown = 0;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        if (abortRequested_) return false;
        // Whole seconds left, rounded up: a wait joined halfway counts down from there.
        const auto left = std::chrono::ceil<std::chrono::seconds>(end - now).count();
        if (static_cast<std::uint64_t>(left) != shown) {
            shown = static_cast<std::uint64_t>(left);
            statusWith(IDS_SERVER_BUSY, std::to_string(shown));
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kStep, end - now));
    }
    return !abortRequested_;
}

}  // namespace qw
