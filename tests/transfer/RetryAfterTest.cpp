#include <gtest/gtest.h>

#include "transfer/BusyBudget.h"
#include "transfer/RetryAfter.h"

namespace qw {
namespace {

TEST(RetryAfter, SecondsOrADateFromNow) {
    // 2026-12-17T12:00:00Z
    const std::int64_t now = 1797508800;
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

// A pass's transfers ask the budget in turn, at the times given: each server is waited
// out once (a transfer that hears it busy meanwhile waits for the rest of that wait),
// and all the waits together take at most a minute.
TEST(BusyBudget, EachServerOnceAndAllWithinAMinute) {
    using std::chrono::milliseconds;
    const struct {
        const char* server;
        std::uint64_t seconds;
        int atMs;
        std::optional<int> waitMs;
    } asked[] = {
        {"a:80", 5, 0, 5000},             // the first busy answer
        {"a:80", 5, 1000, 4000},          // the same server while its wait runs
        {"a:8080", 5, 1000, 5000},        // another port is another server
        {"a:80", 5, 5000, std::nullopt},  // its wait is over: not again
        {"a:80", 1, 9000, std::nullopt},
        {"b:80", 30, 9000, 30000},         // 40 s of 60 spent
        {"c:80", 30, 9000, std::nullopt},  // more than is left
        {"c:80", 20, 9000, 20000},         // exactly what is left
        {"d:80", 1, 9000, std::nullopt},   // nothing left
        {"b:80", 30, 20000, 19000},        // joining costs nothing
    };
    BusyBudget budget;
    const BusyBudget::Clock::time_point start = BusyBudget::Clock::now();
    for (const auto& a : asked) {
        const std::optional<BusyBudget::Clock::duration> wait =
            budget.claim(a.server, a.seconds, start + milliseconds(a.atMs));
        const std::string what = std::string(a.server) + " at " + std::to_string(a.atMs);
        ASSERT_EQ(wait.has_value(), a.waitMs.has_value()) << what;
        if (wait) {
            EXPECT_EQ(*wait, milliseconds(*a.waitMs)) << what;
        }
    }
}

}  // namespace
}  // namespace qw
