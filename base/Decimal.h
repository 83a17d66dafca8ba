#pragma once

#include <cstdint>
#include <string>

namespace qw {

// Plain decimal digits (no sign, no blanks) that fit 64 bits; false for anything else.
bool parseDecimal64(const std::string& text, std::uint64_t& value);

// The decimal digits at the start of `text` (0 when there are none), as a status line
// or a length header is read: what follows them does not count.
std::uint64_t leadingDecimal(const std::string& text);

}  // namespace qw
