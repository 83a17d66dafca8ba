/*
 * Converts between seconds since 1970 and a fixed 20-character text. Parsing checks the form here
 * and leaves it to secondsSince1970 to refuse dates that do not exist.
 */
#include "base/UtcTime.h"

#include <cstdio>

#include "base/CivilTime.h"

namespace qw {
namespace {

// Does not check the length of the text, so the caller must have made sure that at + count lies
// within it.
bool digitsAt(const std::string& text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> parseUtcTime(const std::string& text) {
    // 2027-01-16T00:00:00Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) ||
        !digitsAt(text, 17, 2, second))
        return std::nullopt;
    return secondsSince1970(year, month, day, hour, minute, second);
}

std::string formatUtcTime(std::int64_t secondsSince1970) {
    std::int64_t days = secondsSince1970 / 86400;
    std::int64_t rest = secondsSince1970 % 86400;
    // Division rounds towards zero, so times before 1970 need a step back: -1 gives day 0 and rest
    // -1, which become day -1 and rest 86399, or 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year = 0;
    int month = 0, day = 0;
    civilFromDays(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                  static_cast<long long>(year), month, day, static_cast<int>(rest / 3600),
                  static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return text;
}

}  // namespace qw
