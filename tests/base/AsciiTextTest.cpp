/*
 * Checks the ASCII text helpers: prefix and suffix tests, digit checks, lowering and equality that
 * ignores case. Tables of literal texts drive the first two tests, and each row runs through every
 * function under test, so exact and case-blind answers are compared on the same input. The cases
 * cluster at the edges, with empty text, parts longer than the text and bytes next to the letter
 * and digit ranges.
 */
#include <gtest/gtest.h>

#include "base/AsciiText.h"

namespace qw {
namespace {

TEST(AsciiText, StartsAndEnds) {
    const struct {
        const char* text;
        const char* part;
        bool starts;
        bool ends;
        bool startsAnyCase;
        bool endsAnyCase;
    } cases[] = {
        {"a.txt.tmp", "a.txt", true, false, true, false},
        {"a.txt.tmp", ".tmp", false, true, false, true},
        {"A.TXT.TMP", "a.txt", false, false, true, false},
        {"A.TXT.TMP", ".tmp", false, false, false, true},
        {"a.txt", "", true, true, true, true},
        {"", "", true, true, true, true},
        // A part longer than the text, and an empty text.
        {".tmp", "a.tmp", false, false, false, false},
        {"", "a", false, false, false, false},
        {"tmp", ".tmp", false, false, false, false},
        // Only ASCII letters have a case: other code-page bytes match only themselves.
        {"\xC4x", "\xE4", false, false, false, false},
        {"[x", "{", false, false, false, false},
        {"@x", "`", false, false, false, false},
    };
    // The last rows pair bytes that differ only in bit 0x20: 0xC4 and 0xE4, '[' (0x5B) and '{'
    // (0x7B), '@' (0x40) and '`' (0x60). Lowering by setting that bit without a range check would
    // match them.
    for (const auto& c : cases) {
        EXPECT_EQ(startsWith(c.text, c.part), c.starts) << c.text << " / " << c.part;
        EXPECT_EQ(endsWith(c.text, c.part), c.ends) << c.text << " / " << c.part;
        EXPECT_EQ(startsWithIgnoringCase(c.text, c.part), c.startsAnyCase)
            << c.text << " / " << c.part;
        EXPECT_EQ(endsWithIgnoringCase(c.text, c.part), c.endsAnyCase) << c.text << " / " << c.part;
    }
}

TEST(AsciiText, Digits) {
    const struct {
        const char* text;
        bool digits;
    } cases[] = {
        {"0", true},
        {"18446744073709551615", true},
        {"", false},  // no number at all
        {"12a4", false},
        {" 1", false},
        {"-1", false},
        {"+1", false},
        {"1.0", false},
        // The bytes either side of '0'..'9'.
        {"/", false},
        {":", false},
    };
    // A bare loop over the characters would accept "", so the empty text needs its own refusal.
    for (const auto& c : cases) EXPECT_EQ(isDigits(c.text), c.digits) << c.text;
}

TEST(AsciiText, LowerAscii) {
    EXPECT_EQ(lowerAscii('A'), 'a');
    EXPECT_EQ(lowerAscii('Z'), 'z');
    EXPECT_EQ(lowerAscii('a'), 'a');
    EXPECT_EQ(lowerAscii('@'), '@');
    EXPECT_EQ(lowerAscii('['), '[');
    EXPECT_EQ(lowerAscii('\xC4'), '\xC4');
    EXPECT_TRUE(equalIgnoringCase("Quellwind.EXE", "quellwind.exe"));
    // One text is a prefix of the other here, so the lengths must count too.
    EXPECT_FALSE(equalIgnoringCase("quellwind.exe", "quellwind.ex"));
}

}  // namespace
}  // namespace qw
