// The dialog's progress display: caption percentage, bar, rate and time left.
#include <cmath>

#include "base/Strings.h"
#include "download/HttpDownloadDlg.h"

namespace qw {
namespace {

// A fractional number in the user's language: "1.50" in English, "1,50" in German.
std::string decimalText(const char* format, double value) {
    std::string text = printfText(format, value);
    const std::string point = loadString(IDS_DECIMAL_POINT);
    const std::string::size_type dot = text.find('.');
    if (dot != std::string::npos && !point.empty()) text.replace(dot, 1, point);
    return text;
}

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

void CHttpDownloadDlg::SetProgressRange(std::uint64_t totalLength) {
    // Kilobytes rounded to the nearest whole one; the view's range is 32-bit, so large
    // files stay proportional.
    m_view.SetProgressRange(barValue(totalLength / 1024 + (totalLength % 1024 >= 512 ? 1 : 0)));
}

void CHttpDownloadDlg::ReportProgress(TransferProgress& progress, std::uint64_t received) {
    // A known length of 0 cannot give a percentage or a time left.
    const bool proportional = progress.lengthKnown && progress.totalLength != 0;
    if (proportional) {
        const int percent = static_cast<int>(received * 100.0 / progress.totalLength);
        if (percent != progress.lastPercent) {
            ShowPercent(percent);
            progress.lastPercent = percent;
            m_view.SetProgressPosition(barValue(received / 1024));
        }
    }

    const std::uint32_t now = m_tickSource();
    m_reportedBytes = received;
    m_reportedTicks = now - progress.startTick;
    const std::uint32_t elapsed = now - progress.lastUpdateTick;
    if (elapsed <= 1000) return;

    const double rate =
        (static_cast<double>(received) - static_cast<double>(progress.bytesAtLastUpdate)) / elapsed;
    ShowRate(rate);
    progress.lastUpdateTick = now;
    progress.bytesAtLastUpdate = received;

    if (proportional && received != 0) {
        // More bytes than announced leave nothing to wait for.
        const std::uint64_t left =
            received < progress.totalLength ? progress.totalLength - received : 0;
        const double seconds =
            (static_cast<double>(now) - static_cast<double>(progress.startTick)) / received *
            static_cast<double>(left) * 0.001;
        ShowAmountAndTimeLeft(progress.totalLength, received, wholeSeconds(seconds));
    }
}

void CHttpDownloadDlg::ShowPercent(int percent) {
    m_view.SetCaption(loadFormatted(IDS_PERCENT_CAPTION,
                                    {printfText("Quellwind - %d", percent), m_shownFileName}));
}

std::string CHttpDownloadDlg::RateText(double rate) {
    if (rate < 1.0)
        return loadFormatted(IDS_BYTES_PER_SECOND, {printfText("%0.0f", rate * 1024.0)});
    if (rate < 10.0) return loadFormatted(IDS_KILOBYTES_PER_SECOND, {decimalText("%0.2f", rate)});
    return loadFormatted(IDS_KILOBYTES_PER_SECOND, {printfText("%0.0f", rate)});
}

void CHttpDownloadDlg::ShowRate(double rate) { m_view.SetRateText(RateText(rate)); }

std::string CHttpDownloadDlg::FormatSize(std::uint64_t bytes) {
    if (bytes < 1024) return loadFormatted(IDS_BYTES, {printfText("%d", static_cast<int>(bytes))});
    if (bytes < 0x100000)
        return loadFormatted(IDS_KILOBYTES, {decimalText("%0.1f", bytes * 0.0009765625)});
    return loadFormatted(IDS_MEGABYTES, {decimalText("%0.2f", bytes * 9.5367431640625e-07)});
}

std::string CHttpDownloadDlg::TimeLeftText(std::uint64_t totalLength, std::uint64_t received,
                                           std::uint32_t secondsLeft) {
    const std::string amount =
        loadFormatted(IDS_AMOUNT_OF_TOTAL, {FormatSize(received), FormatSize(totalLength)});
    std::string time;
    if (secondsLeft < 60) {
        time = loadFormatted(IDS_SECONDS, {printfText("%d", static_cast<int>(secondsLeft))});
    } else {
        const std::uint32_t minutes = secondsLeft / 60;
        const std::uint32_t seconds = secondsLeft % 60;
        if (seconds == 0) {
            time = loadFormatted(IDS_MINUTES, {printfText("%d", static_cast<int>(minutes))});
        } else {
            time =
                loadFormatted(IDS_MINUTES_SECONDS, {printfText("%d", static_cast<int>(minutes)),
                                                    printfText("%d", static_cast<int>(seconds))});
        }
    }
    return loadFormatted(IDS_TIME_LEFT_LINE, {time, amount});
}

void CHttpDownloadDlg::ShowAmountAndTimeLeft(std::uint64_t totalLength, std::uint64_t received,
                                             std::uint32_t secondsLeft) {
    m_view.SetTimeLeftText(TimeLeftText(totalLength, received, secondsLeft));
}

}  // namespace qw
