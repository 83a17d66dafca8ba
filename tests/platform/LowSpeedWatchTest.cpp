// The pace both HTTP clients hold a transfer to, over fake ticks.
#include <gtest/gtest.h>

#include <vector>

#include "platform/LowSpeedWatch.h"

namespace qw {
namespace {

struct Arrival {
    std::uint32_t tick;
    std::uint64_t bytes;
};

TEST(LowSpeedWatch, WindowsBelowThePaceEndTheTransfer) {
    // 100 bytes/s over 2 s: a window must bring 200 bytes.
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        bool keepsPace;  // after the last arrival
        // Elapsed time must come from unsigned subtraction: from 0xFFFFFE00 to 0x100 is 0x300, or
        // 768 ms, still inside the window, while 0x600 is 2048 ms and past it.
        std::uint32_t start = 0;
    } cases[] = {
        {"nothing yet, inside the window", {{1999, 0}}, true},
        {"nothing for the whole window", {{2000, 0}}, false},
        {"a trickle, each byte in time for any time-out", {{700, 1}, {1400, 1}, {2100, 1}}, false},
        {"enough bytes start a new window", {{1500, 200}, {3400, 0}}, true},
        {"the new window runs out too", {{1500, 200}, {3500, 0}}, false},
        {"steady a little above the pace",
         {{900, 100}, {1800, 100}, {2700, 100}, {3600, 100}, {4500, 100}, {5400, 100}},
         true},
        {"a little below it", {{1100, 100}, {2200, 90}}, false},
        {"ticks that wrap, inside the window", {{0x100, 0}}, true, 0xFFFFFE00u},
        {"ticks that wrap, past the window", {{0x600, 0}}, false, 0xFFFFFE00u},
    };
    for (const Case& c : cases) {
        LowSpeedWatch watch(100, 2);
        watch.start(c.start);
        bool keeps = true;
        // Bytes are those of this arrival, not a total, and only the last verdict counts. In the
        // steady case 100 + 100 fills the window at 1800, and the next one starts there.
        for (const Arrival& a : c.arrivals) keeps = watch.keepsPace(a.bytes, a.tick);
        EXPECT_EQ(keeps, c.keepsPace) << c.name;
    }
}

TEST(LowSpeedWatch, ReadsWaitNoLongerThanTheWindowHasLeft) {
    LowSpeedWatch watch(100, 2);
    watch.start(1000);
    // The window runs from 1000 to 3000, so 1500 ms are left at tick 1500. The caller's own
    // time-out wins when it is shorter.
    EXPECT_EQ(watch.waitLeft(1500, 60000), 1500u);
    EXPECT_EQ(watch.waitLeft(1500, 800), 800u);
    EXPECT_EQ(watch.waitLeft(5000, 60000), 1u);  // over: the next read judges at once

    // A pace of 0 turns the watch off: no silence is too long, and waits keep the caller's
    // time-out.
    LowSpeedWatch off(0, 60);
    off.start(0);
    EXPECT_TRUE(off.keepsPace(0, 1000000));
    EXPECT_EQ(off.waitLeft(1000000, 60000), 60000u);
}

}  // namespace
}  // namespace qw
