/*
 * Gives monotonic milliseconds for measuring intervals, and wall-clock seconds with the local
 * offset from UTC.
 */
#include <time.h>

#include "platform/Clock.h"

namespace qw {

std::uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                                  static_cast<unsigned long long>(now.tv_nsec / 1000000);
    // Wraps to 0 after 4294967295 ms, about 49.7 days, so ticks compare by unsigned difference.
    return static_cast<std::uint32_t>(ms);
}

std::int64_t unixTime() { return static_cast<std::int64_t>(::time(nullptr)); }

std::int64_t utcOffsetSeconds() {
    // localtime_r, unlike localtime, fills our own record: no shared static state.
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    // East of UTC is positive, daylight saving included: UTC+2 gives 7200.
    return static_cast<std::int64_t>(local.tm_gmtoff);
}

}  // namespace qw
