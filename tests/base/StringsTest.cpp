/*
 * Covers the path of a user-visible text: a pattern is looked up by its id and its numbered
 * placeholders are filled from a list of arguments. Each half is tested alone, then both together.
 * Formatting of numbers in printf style is tested separately.
 */
#include <gtest/gtest.h>

#include "base/Strings.h"

namespace qw {
namespace {

TEST(FormatMessage, ReplacesPlaceholdersByPosition) {
    struct Case {
        const char* pattern;
        std::vector<std::string> args;
        const char* expected;
    };
    // A percent sign without a usable digit stays as it is, and doubling doesn't escape it: in
    // "%%1" the first sign is kept and "%1" becomes "x", giving "%x". A placeholder beyond the
    // arguments turns into "?".
    const Case cases[] = {
        {"%1 from %2", {"index.idx", "example.org"}, "index.idx from example.org"},
        {"%2 then %1", {"a", "b"}, "b then a"},
        {"%1% of %2 Completed",
         {"Quellwind - 42", "index.idx"},
         "Quellwind - 42% of index.idx Completed"},
        {"%1 and %3", {"a", "b"}, "a and ?"},
        {"%1", {}, "?"},
        {"100%", {"x"}, "100%"},
        {"%0 %a %%1", {"x"}, "%0 %a %x"},
        {"%9", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}, "nine"},
        {"", {"x"}, ""},
        {"%1%1", {"ab"}, "abab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatMessage(c.pattern, c.args), c.expected) << "pattern " << c.pattern;
    }
}

TEST(StringTable, HoldsTheTextsById) {
    EXPECT_EQ(loadString(IDS_APP_TITLE), "Quellwind");
    EXPECT_EQ(loadString(102), "%1 from %2");
    EXPECT_EQ(loadString(131),
              "An error occured while opening the file to be downloaded, Error:%1");
    EXPECT_EQ(loadString(132), "Aborting transfer");
    EXPECT_EQ(loadString(109), "");
    EXPECT_EQ(loadFormatted(IDS_DOWNLOAD_FAILED, {"5"}),
              "An error occurred while downloading the file, Error:5");
}

TEST(PrintfText, FormatsNumbers) {
    EXPECT_EQ(printfText("%d", -12), "-12");
    // The value is about 1023.99, which one decimal place rounds up to 1024.0.
    EXPECT_EQ(printfText("%0.1f", 1023.99 / 1024 * 1024), "1024.0");
    EXPECT_EQ(printfText("%0.2f", 3.5731), "3.57");
    EXPECT_EQ(printfText("%0.0f", 12.6), "13");
    // A long result must come back whole, not cut to a fixed buffer size.
    EXPECT_EQ(printfText("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

}  // namespace
}  // namespace qw
