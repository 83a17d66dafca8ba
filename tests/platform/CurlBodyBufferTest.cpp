// Linux only: the curl client's body buffer between the write callback and a reader,
// with a small cap.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/BodyBuffer.h"

namespace qw::posix {
namespace {

bool put(BodyBuffer& buffer, const std::string& bytes) {
    return buffer.put(bytes.data(), bytes.size());
}

std::string take(BodyBuffer& buffer, std::size_t size) {
    std::string out(size, '\0');
    out.resize(buffer.take(&out[0], size));
    return out;
}

TEST(BodyBuffer, HeldBytesAreTakenInTheSizeAskedAndPauseTheTransferAtTheCap) {
    BodyBuffer buffer(8);
    EXPECT_TRUE(put(buffer, "abcde"));
    EXPECT_TRUE(put(buffer, "fghij"));  // past the cap: taken whole, the next one is not
    EXPECT_EQ(buffer.held(), 10u);
    EXPECT_FALSE(put(buffer, "klm"));
    EXPECT_TRUE(buffer.takePause());
    EXPECT_FALSE(buffer.takePause());
    EXPECT_EQ(take(buffer, 3), "abc");
    EXPECT_TRUE(put(buffer, "klm"));  // below the cap again
    EXPECT_FALSE(put(buffer, "n"));
    EXPECT_TRUE(buffer.takePause());
    EXPECT_EQ(take(buffer, 6), "defghi");
    EXPECT_TRUE(put(buffer, "n"));
    EXPECT_EQ(take(buffer, 100), "jklmn");
    EXPECT_EQ(buffer.held(), 0u);
    EXPECT_FALSE(buffer.takePause());
}

TEST(BodyBuffer, ALentBufferTakesTheBytesFirstAndTheRestIsHeld) {
    struct Case {
        const char* name;
        std::size_t room;
        const char* arriving[3];
        const char* lent;
        const char* held;
    } cases[] = {
        {"all fits", 10, {"abc", "de", nullptr}, "abcde", ""},
        {"exactly full", 5, {"abc", "de", nullptr}, "abcde", ""},
        {"the rest of a piece is held", 4, {"abc", "def", nullptr}, "abcd", "ef"},
        {"once full, whole pieces are held", 2, {"abc", "def", "g"}, "ab", "cdefg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyBuffer buffer(64);
        std::string into(c.room, '.');
        buffer.lend(&into[0], c.room);
        for (const char* piece : c.arriving) {
            if (piece) EXPECT_TRUE(put(buffer, piece));
        }
        const std::size_t lent = buffer.lent();
        EXPECT_EQ(buffer.endLend(), lent);
        EXPECT_EQ(into.substr(0, lent), c.lent);
        EXPECT_EQ(take(buffer, 100), c.held);
        // Returned: the caller's buffer is not written any more.
        EXPECT_TRUE(put(buffer, "zz"));
        EXPECT_EQ(into.substr(0, lent), c.lent);
        EXPECT_EQ(buffer.lent(), 0u);
    }
}

}  // namespace
}  // namespace qw::posix
