// The dialog's progress display: caption percentage, bar, rate and time left.
#include "base/Strings.h"
#include "download/HttpDownloadDlg.h"

namespace qw {

void CHttpDownloadDlg::SetProgressRange(std::uint32_t totalLength) {
    // Kilobytes rounded to the nearest whole one; 64-bit so lengths near 4 GB do not
    // wrap, and the view's range is 32-bit so large files stay proportional.
    m_view.SetProgressRange(
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(totalLength) + 512) / 1024));
}

void CHttpDownloadDlg::ReportProgress(TransferProgress& progress, std::uint32_t received) {
    // A known length of 0 cannot give a percentage or a time left.
    const bool proportional = progress.lengthKnown && progress.totalLength != 0;
    if (proportional) {
        const int percent = static_cast<int>(received * 100.0 / progress.totalLength);
        if (percent != progress.lastPercent) {
            ShowPercent(percent);
            progress.lastPercent = percent;
            m_view.SetProgressPosition(received / 1024);
        }
    }

    const std::uint32_t now = m_tickSource();
    const std::uint32_t elapsed = now - progress.lastUpdateTick;
    if (elapsed <= 1000) return;

    const double rate =
        (static_cast<double>(received) - static_cast<double>(progress.bytesAtLastUpdate)) / elapsed;
    ShowRate(rate);
    progress.lastUpdateTick = now;
    progress.bytesAtLastUpdate = received;

    if (proportional && received != 0) {
        const double seconds =
            (static_cast<double>(now) - static_cast<double>(progress.startTick)) / received *
            static_cast<std::uint32_t>(progress.totalLength - received) * 0.001;
        ShowAmountAndTimeLeft(progress.totalLength, received,
                              static_cast<std::uint32_t>(static_cast<long long>(seconds)));
    }
}

void CHttpDownloadDlg::ShowPercent(int percent) {
    m_view.SetCaption(loadFormatted(IDS_PERCENT_CAPTION,
                                    {printfText("Quellwind - %d", percent), m_shownFileName}));
}

std::string CHttpDownloadDlg::RateText(double rate) {
    if (rate < 1.0)
        return loadFormatted(IDS_BYTES_PER_SECOND, {printfText("%0.0f", rate * 1024.0)});
    if (rate < 10.0) return loadFormatted(IDS_KILOBYTES_PER_SECOND, {printfText("%0.2f", rate)});
    return loadFormatted(IDS_KILOBYTES_PER_SECOND, {printfText("%0.0f", rate)});
}

void CHttpDownloadDlg::ShowRate(double rate) { m_view.SetRateText(RateText(rate)); }

std::string CHttpDownloadDlg::FormatSize(std::uint32_t bytes) {
    if (bytes < 1024) return loadFormatted(IDS_BYTES, {printfText("%d", static_cast<int>(bytes))});
    if (bytes < 0x100000)
        return loadFormatted(IDS_KILOBYTES, {printfText("%0.1f", bytes * 0.0009765625)});
    return loadFormatted(IDS_MEGABYTES, {printfText("%0.2f", bytes * 9.5367431640625e-07)});
}

std::string CHttpDownloadDlg::TimeLeftText(std::uint32_t totalLength, std::uint32_t received,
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

void CHttpDownloadDlg::ShowAmountAndTimeLeft(std::uint32_t totalLength, std::uint32_t received,
                                             std::uint32_t secondsLeft) {
    m_view.SetTimeLeftText(TimeLeftText(totalLength, received, secondsLeft));
}

}  // namespace qw
