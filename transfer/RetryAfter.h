#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qw {

// The wait a Retry-After value asks for, in seconds from `now` (seconds since 1970,
// UTC): delta-seconds ("120") or an IMF-fixdate ("Wed, 16 Dec 2026 10:00:00 GMT"), a
// date already past giving 0. Nothing for any other text.
std::optional<std::uint64_t> retryAfterSeconds(const std::string& value, std::int64_t now);

}  // namespace qw
