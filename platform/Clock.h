#pragma once

#include <cstdint>

namespace qw {

// Milliseconds since an arbitrary start, wrapping at 2^32 (the system tick count).
std::uint32_t tickCount();

// The wall-clock time in seconds since 1970-01-01 UTC.
std::int64_t unixTime();

}  // namespace qw
