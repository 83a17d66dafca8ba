/*
 * Turns a Retry-After value into a wait in seconds. A plain number is taken as it is; otherwise
 * the text is rearranged into an ISO date, parsed, and measured against the caller's clock.
 */
#include "transfer/RetryAfter.h"

#include <cstdio>

#include "base/Decimal.h"
#include "base/UtcTime.h"

namespace qw {
namespace {

// "Wed, 16 Dec 2026 10:00:00 GMT" as "2026-12-16T10:00:00Z"; "" when it is not one.
std::string isoFromImfDate(const std::string& text) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "Www, DD Mon YYYY HH:MM:SS GMT": 29 characters at fixed places.
    if (text.size() != 29 || text.compare(3, 2, ", ") != 0 || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text.compare(25, 4, " GMT") != 0)
        return std::string();
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (text.compare(8, 3, kMonths[i]) == 0) month = i + 1;
    if (month == 0) return std::string();
    char iso[32];
    std::snprintf(iso, sizeof iso, "%s-%02d-%sT%sZ", text.substr(12, 4).c_str(), month,
                  text.substr(5, 2).c_str(), text.substr(17, 8).c_str());
    return iso;
}

}  // namespace

std::optional<std::uint64_t> retryAfterSeconds(const std::string& value, std::int64_t now) {
    std::uint64_t seconds = 0;
    if (parseDecimal64(value, seconds)) return seconds;
    const std::string iso = isoFromImfDate(value);
    if (iso.empty()) return std::nullopt;
    const std::optional<std::int64_t> at = parseUtcTime(iso);
    if (!at) return std::nullopt;
    // Comparing first keeps a past date from wrapping into a huge unsigned wait: with now at 1000,
    // a date at 1120 gives 120 and one at 900 gives 0.
    return *at > now ? static_cast<std::uint64_t>(*at - now) : 0;
}

}  // namespace qw
