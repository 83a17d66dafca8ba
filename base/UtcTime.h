#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qw {

// UTC times in exactly the form "2027-01-16T00:00:00Z", as seconds since 1970-01-01.
// Nothing for any other text, or for a date that does not exist (2027-02-30).
std::optional<std::int64_t> parseUtcTime(const std::string& text);
std::string formatUtcTime(std::int64_t secondsSince1970);

}  // namespace qw
