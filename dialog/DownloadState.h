#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qw {

// Everything a download dialog shows at one moment. A view draws a state; it never
// works anything out of the transfer itself, so every view shows the same thing.
struct DownloadState {
    // The busy animation: not opened yet, opened and standing still, or running.
    enum class Animation { Closed, Stopped, Playing };

    std::string status;
    // Counts the status lines set: a line set again with the same text is a new one.
    std::uint32_t statusCount = 0;
    std::string source;
    // Empty until the percentage is known: the window keeps its own caption.
    std::string caption;
    // The bar counts kilobytes from 0 to `barUpper`; none: the bar's own range.
    std::optional<std::uint32_t> barUpper;
    std::uint32_t barPosition = 0;
    std::string rate;
    std::string timeLeft;
    Animation animation = Animation::Closed;
    bool cancelEnabled = true;
    // Once the download has completed: its size ("3.20 MB") and the average rate of
    // the whole transfer ("512 KB/Sec"), for a view that stays on the screen after it.
    std::string finishedSize;
    std::string finishedRate;

    bool operator==(const DownloadState& other) const;
    bool operator!=(const DownloadState& other) const { return !(*this == other); }
};

}  // namespace qw
