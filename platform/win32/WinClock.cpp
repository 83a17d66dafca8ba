#include <windows.h>

#include "platform/Clock.h"

namespace qw {

std::uint32_t tickCount() { return GetTickCount(); }

std::int64_t unixTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t units =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // FILETIME counts 100-nanosecond units from 1601-01-01.
    return static_cast<std::int64_t>(units / 10000000u) - 11644473600;
}

}  // namespace qw
