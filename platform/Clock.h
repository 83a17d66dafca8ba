#pragma once

#include <cstdint>

namespace qw {

// Milliseconds since an arbitrary start, wrapping at 2^32 (the system tick count).
std::uint32_t tickCount();

// The wall-clock time in seconds since 1970-01-01 UTC.
std::int64_t unixTime();

// Local time minus UTC right now, in seconds: the one offset the platform applies
// when it turns a local file time into UTC (Windows' LocalFileTimeToFileTime does
// not look at the date being converted). Safe to call from any thread.
std::int64_t utcOffsetSeconds();

}  // namespace qw
