#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qw::zip {

// Windows attribute bits of an item from its central record's version-made-by
// field (the high byte names the host) and external attributes.
std::uint32_t attributesFor(std::uint32_t versionMadeBy, std::uint32_t externalAttributes);

// The FILETIME of 1980-01-01 00:00:00 UTC, the earliest DOS time. Items whose DOS
// date or time is no calendar time (month 0, day 31 of April, hour 24, ...) get it.
constexpr std::uint64_t kInvalidDosTime = 119600064000000000ULL;

// The DOS date (high 16 bits) and time (low 16 bits) read as local time, in
// FILETIME units UTC. `utcOffsetSeconds` is local time minus UTC (the clock service's
// utcOffsetSeconds(), platform/Clock.h).
std::uint64_t dosTimeToFileTime(std::uint32_t dosDateTime, std::int64_t utcOffsetSeconds);

// The times of the first "UT" block of a local extra field, each present only
// when its flag is set and its four bytes lie inside the field.
struct UnixTimes {
    bool hasModification = false;
    bool hasAccess = false;
    bool hasCreation = false;
    std::uint64_t modification = 0;
    std::uint64_t access = 0;
    std::uint64_t creation = 0;
};
UnixTimes findUnixTimes(const unsigned char* extra, std::size_t size);

// FILETIME units of a Unix time in seconds.
std::uint64_t unixTimeToFileTime(std::int32_t seconds);

}  // namespace qw::zip
