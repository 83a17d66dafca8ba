#include <gtest/gtest.h>

#include "programs/terminal/TerminalText.h"

namespace qw::term {
namespace {

TEST(TerminalText, CountsColumnsNotBytes) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 0},
        {"Transfer rate:", 14},
        {"Szybkość transferu:", 19},
        {"Скорость передачи:", 18},
        {"Übertragungsrate:", 17},
        {"e\xCC\x81", 1},                 // e with a combining acute accent
        {"\xE6\x97\xA5\xE6\x9C\xAC", 4},  // two wide characters
        {"\xFF\xC3", 2},                  // bytes that are no UTF-8 count one each
        {"\xE2\x82", 2},                  // a sequence cut short
    };
    for (const auto& [text, width] : cases) EXPECT_EQ(displayWidth(text), width) << text;
}

TEST(TerminalText, FitsALineBetweenCharacters) {
    const struct {
        const char* text;
        std::size_t columns;
        const char* fitted;
    } cases[] = {
        {"abcdef", 80, "abcdef"},
        {"abcdef", 4, "abc"},  // the last column stays free
        {"Скорость", 4, "Ско"},
        {"Szybkość", 8, "Szybkoś"},
        {"a\xE6\x97\xA5"
         "b",
         3, "a"},  // a wide character that would cross the edge
        {"tab\there\x1B[2J", 80, "tab?here?[2J"},
        {"bad \xFF byte", 80, "bad ? byte"},
        {"c1 \xC2\x9B"
         "31m",
         80, "c1 ?31m"},  // the one-byte form of ESC [
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitToColumns(c.text, c.columns), c.fitted) << c.text << " in " << c.columns;
    }
    EXPECT_EQ(padToColumns("Осталось:", 12), "Осталось:   ");
    EXPECT_EQ(padToColumns("too wide", 3), "too wide");
}

TEST(TerminalText, LowerCasesLatinAndCyrillic) {
    EXPECT_EQ(lowerCase("YES Tak JA"), "yes tak ja");
    EXPECT_EQ(lowerCase("ДА Да дА"), "да да да");
    EXPECT_EQ(lowerCase("ЁЖ ĄĆĘŁŃÓŚŹŻ ÄÖÜ"), "ёж ąćęłńóśźż äöü");
    EXPECT_EQ(lowerCase("ß 1 \xFF"), "ß 1 \xFF");
}

}  // namespace
}  // namespace qw::term
