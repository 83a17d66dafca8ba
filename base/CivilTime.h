#pragma once

#include <cstdint>
#include <optional>

namespace qw {

// Seconds from 1970-01-01 00:00:00 to the given date and time of the proleptic
// Gregorian calendar, counted without a time zone; nothing when there is no such date
// or time (month 13, February 30, hour 24, second 60 and so on).
std::optional<std::int64_t> secondsSince1970(std::int64_t year, int month, int day, int hour,
                                             int minute, int second);

// The date `days` after 1970-01-01.
void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day);

}  // namespace qw
