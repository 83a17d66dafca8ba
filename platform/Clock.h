#pragma once

#include <cstdint>

namespace qw {

// Milliseconds since an arbitrary start, wrapping at 2^32 (the system tick count).
std::uint32_t tickCount();

}  // namespace qw
