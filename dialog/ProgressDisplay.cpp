// The dialog's progress display: caption percentage, bar, rate and time left.
#include <cmath>

#include "base/Strings.h"
#include "dialog/ProgressModel.h"
#include "transfer/TransferTexts.h"

namespace qw {
namespace {

// The bar counts kilobytes in the view's 32-bit range; beyond it (4 TiB) it stays full.
std::uint32_t barValue(std::uint64_t kilobytes) {
    return kilobytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(kilobytes);
}

// Truncated toward zero and taken as unsigned 32-bit, as the time-left line always
// did; an estimate beyond what that conversion can hold shows the largest time.
std::uint32_t wholeSeconds(double seconds) {
    if (!(std::fabs(seconds) < 9.0e18)) return UINT32_MAX;
    return static_cast<std::uint32_t>(static_cast<long long>(seconds));
}

}  // namespace

void ProgressModel::setProgressRange(std::uint64_t totalLength) {
    // Kilobytes rounded to the nearest whole one; the view's range is 32-bit, so large
    // files stay proportional.
    const std::uint32_t upper = barValue(totalLength / 1024 + (totalLength % 1024 >= 512 ? 1 : 0));
    change([&](DownloadState& s) { s.barUpper = upper; });
}

void ProgressModel::reportProgress(TransferProgress& progress, std::uint64_t received) {
    // A known length of 0 cannot give a percentage or a time left.
    const bool proportional = progress.lengthKnown && progress.totalLength != 0;
    if (proportional) {
        const int percent = static_cast<int>(received * 100.0 / progress.totalLength);
        if (percent != progress.lastPercent) {
            progress.lastPercent = percent;
            change([&](DownloadState& s) {
                showPercent(s, percent);
                s.barPosition = barValue(received / 1024);
            });
        }
    }

    const std::uint32_t now = tickSource_();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reportedBytes_ = received;
        reportedTicks_ = now - progress.startTick;
    }
    const std::uint32_t elapsed = now - progress.lastUpdateTick;
    if (elapsed <= 1000) return;

    const double rate =
        (static_cast<double>(received) - static_cast<double>(progress.bytesAtLastUpdate)) / elapsed;
    change([&](DownloadState& s) { s.rate = rateText(rate); });
    progress.lastUpdateTick = now;
    progress.bytesAtLastUpdate = received;

    if (proportional && received != 0) {
        // More bytes than announced leave nothing to wait for.
        const std::uint64_t left =
            received < progress.totalLength ? progress.totalLength - received : 0;
        const double seconds =
            (static_cast<double>(now) - static_cast<double>(progress.startTick)) / received *
            static_cast<double>(left) * 0.001;
        change([&](DownloadState& s) {
            s.timeLeft = timeLeftText(progress.totalLength, received, wholeSeconds(seconds));
        });
    }
}

void ProgressModel::showPercent(DownloadState& state, int percent) const {
    state.caption =
        loadFormatted(IDS_PERCENT_CAPTION, {printfText("Quellwind - %d", percent), shownFileName_});
}

}  // namespace qw
