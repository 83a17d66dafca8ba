#include <windows.h>

#include "platform/Clock.h"

namespace qw {
namespace {

std::int64_t fileTimeValue(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

}  // namespace

std::uint32_t tickCount() { return GetTickCount(); }

std::int64_t unixTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t units =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // FILETIME counts 100-nanosecond units from 1601-01-01.
    return static_cast<std::int64_t>(units / 10000000u) - 11644473600;
}

std::int64_t utcOffsetSeconds() {
    // The same bias LocalFileTimeToFileTime takes away, read off the current time.
    FILETIME utc;
    GetSystemTimeAsFileTime(&utc);
    FILETIME local;
    if (!FileTimeToLocalFileTime(&utc, &local)) return 0;
    return (fileTimeValue(local) - fileTimeValue(utc)) / 10000000;
}

}  // namespace qw
