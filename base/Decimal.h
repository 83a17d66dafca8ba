#pragma once

#include <cstdint>
#include <string>

namespace qw {

// Plain decimal digits (no sign, no blanks) that fit 64 bits; false for anything else.
bool parseDecimal64(const std::string& text, std::uint64_t& value);

}  // namespace qw
