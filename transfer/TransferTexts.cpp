// The texts a transfer is shown with.
#include "transfer/TransferTexts.h"

#include "base/Strings.h"
#include "platform/ErrorText.h"

namespace qw {
namespace {

// A fractional number in the user's language: "1.50" in English, "1,50" in German.
std::string decimalText(const char* format, double value) {
    // The number is formatted first and then its one dot is exchanged; an empty IDS_DECIMAL_POINT
    // or a text without a dot leaves it as formatted.
    std::string text = printfText(format, value);
    const std::string point = loadString(IDS_DECIMAL_POINT);
    const std::string::size_type dot = text.find('.');
    if (dot != std::string::npos && !point.empty()) text.replace(dot, 1, point);
    return text;
}

}  // namespace

// The unit is chosen before rounding: 1023 stays in bytes, 1536 becomes 1.5 kilobytes, and
// 1048575, one below the megabyte limit, still rounds to 1024.0 kilobytes.
std::string formatSize(std::uint64_t bytes) {
    if (bytes < 1024) return loadFormatted(IDS_BYTES, {printfText("%d", static_cast<int>(bytes))});
    if (bytes < 0x100000)
        return loadFormatted(IDS_KILOBYTES, {decimalText("%0.1f", bytes * 0.0009765625)});
    // The factor is 1 / 1048576, so 1572864 bytes give 1.50.
    return loadFormatted(IDS_MEGABYTES, {decimalText("%0.2f", bytes * 9.5367431640625e-07)});
}

std::string timeLeftText(std::uint64_t totalLength, std::uint64_t received,
                         std::uint32_t secondsLeft) {
    const std::string amount =
        loadFormatted(IDS_AMOUNT_OF_TOTAL, {formatSize(received), formatSize(totalLength)});
    std::string time;
    if (secondsLeft < 60) {
        time = loadFormatted(IDS_SECONDS, {printfText("%d", static_cast<int>(secondsLeft))});
    } else {
        // 125 seconds split into 2 and 5; 120 into 2 and 0, where the text with minutes alone
        // leaves the zero out.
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

// The limits apply to the unrounded rate: 0.5 is shown as 512 bytes, 3.567 as 3.57 kilobytes and
// 13.4 as 13.
std::string rateText(double rate) {
    if (rate < 1.0)
        return loadFormatted(IDS_BYTES_PER_SECOND, {printfText("%0.0f", rate * 1024.0)});
    if (rate < 10.0) return loadFormatted(IDS_KILOBYTES_PER_SECOND, {decimalText("%0.2f", rate)});
    return loadFormatted(IDS_KILOBYTES_PER_SECOND, {printfText("%0.0f", rate)});
}

std::string errorCodeText(std::uint32_t code) {
    std::string text = printfText("%d", static_cast<int>(code));
    const std::string description = describeErrorCode(code);
    if (!description.empty()) text += " (" + description + ")";
    return text;
}

std::string shownFileName(const std::string& path) {
    // A backslash separates only when the path has no slash at all. The path "/" is kept whole,
    // since cutting after its slash would leave nothing to show.
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) slash = path.rfind('\\');
    return slash != std::string::npos && path.size() > 1 ? path.substr(slash + 1) : path;
}

}  // namespace qw
