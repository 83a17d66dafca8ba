#pragma once

#include <cstdint>
#include <string>

namespace qw {

// The texts a transfer is shown with, in the user's language.

// "1023 Bytes", "3.20 KB", "5120.00 MB".
std::string formatSize(std::uint64_t bytes);
// A rate in kilobytes per second: "512 Bytes/Sec", "3.57 KB/Sec", "13 KB/Sec".
std::string rateText(double rate);
// "2 min 5 sec (1023 Bytes of 1.00 MB copied)".
std::string timeLeftText(std::uint64_t totalLength, std::uint64_t received,
                         std::uint32_t secondsLeft);
// The error code of a failure text: the number, followed by the platform's
// description in parentheses where it has one ("28 (No space left on device)").
std::string errorCodeText(std::uint32_t code);
// The file name a transfer is shown by: the last part of the URL's path.
std::string shownFileName(const std::string& objectPath);

}  // namespace qw
