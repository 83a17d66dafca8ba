/*
 * Checks retryAfterSeconds against a fixed clock, so the waits worked out from dates do not depend
 * on when the test runs.
 */
#include <gtest/gtest.h>

#include "download/RetryAfter.h"

namespace qw {
namespace {

TEST(RetryAfter, SecondsOrADateFromNow) {
    // 2026-12-17T12:00:00Z
    const std::int64_t now = 1797508800;
    // nullopt means the value is refused, while 0 is a valid wait: the date an hour before now
    // gives 0, not -3600.
    const struct {
        const char* value;
        std::optional<std::uint64_t> seconds;
    } cases[] = {
        {"0", 0},
        {"45", 45},
        {"120", 120},
        {"Thu, 17 Dec 2026 12:00:30 GMT", 30},
        {"Thu, 17 Dec 2026 11:00:00 GMT", 0},  // gone by
        {"Thu, 17 Dec 2026 12:00:30 UTC", std::nullopt},
        {"Thu, 17 Foo 2026 12:00:30 GMT", std::nullopt},
        {"Thu, 31 Feb 2026 12:00:30 GMT", std::nullopt},
        {"-5", std::nullopt},
        {" 5", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(retryAfterSeconds(c.value, now), c.seconds) << c.value;
}

}  // namespace
}  // namespace qw
