#pragma once

#include <cstdint>
#include <string>

namespace qw {

// Words for an error code that a failure text shows as a number ("Error:28"): the
// operating system's description of its error codes, and a short one of our own for
// the WinInet-style codes of the HTTP client (12000 and above), in the user's language
// where the string table has them. Empty for a code without a description, and on a
// platform whose failure texts keep the bare number.
std::string describeErrorCode(std::uint32_t code);

}  // namespace qw
