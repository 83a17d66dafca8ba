// Base64 of keys and signatures, hex of digests, decimal release numbers and the UTC
// times of the manifest: strict readers, since a damaged line must never pass.
#include <gtest/gtest.h>

#include "base/Decimal.h"
#include "base/Encoding.h"
#include "base/UtcTime.h"

namespace qw {
namespace {

// Folds the optional result into one string, so that a table can tell a refusal from a valid empty
// result: "" decodes to "", while damaged text gives "<refused>".
std::string decoded(const std::string& text) {
    const auto bytes = decodeBase64(text);
    if (!bytes) return "<refused>";
    return std::string(bytes->begin(), bytes->end());
}

TEST(EncodingTest, Base64RoundTripsEveryLengthAndRefusesDamage) {
    std::string data;
    // Lengths 0 to 69 pass through every remainder modulo 3, so no padding, one and two pad
    // characters all occur. Each round encodes first and then appends a byte, which makes the
    // first round the empty input.
    for (int length = 0; length < 70; ++length) {
        const std::string text =
            encodeBase64(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(decoded(text), data) << text;
        // The cast keeps the low eight bits: length 0 gives 11, length 7 gives 270 and so 14. As
        // 37 is odd, no byte value repeats within the 70 rounds.
        data += static_cast<char>(length * 37 + 11);
    }
    // Stray bits, worked out: 'g' is 32 (100000) and 'h' is 33 (100001). Before "==" only the top
    // two bits of that character carry data, so "Zh==" would yield the same "f" as "Zg==".
    // Refusing it leaves one accepted spelling for each byte sequence.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Zm9v", "foo"},
        {"Zm8=", "fo"},
        {"Zg==", "f"},
        {"Zg=", "<refused>"},       // short
        {"Zg", "<refused>"},        // padding missing
        {"Zh==", "<refused>"},      // stray bits under the padding
        {"Zm9=", "<refused>"},      // stray bits under the padding
        {"Z===", "<refused>"},      // three pad characters
        {"Zg==Zm9v", "<refused>"},  // padding in the middle
        {"Zm9v ", "<refused>"},
        {" Zm9v", "<refused>"},
        {"Zm-v", "<refused>"},  // URL alphabet
        {"Zm9v\n", "<refused>"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(decoded(text), expected) << text;
}

TEST(EncodingTest, HexAndDecimal) {
    std::uint8_t bytes[2] = {};
    // The last argument counts bytes, not digits, so exactly four digits must be given; three and
    // five are both refused below.
    EXPECT_TRUE(fromLowerHex("0aff", bytes, 2));
    EXPECT_EQ(bytes[0], 0x0a);
    EXPECT_EQ(bytes[1], 0xff);
    EXPECT_EQ(toHex(bytes, 2), "0aff");
    for (const char* bad : {"0AFF", "0af", "0aff0", "0agg", " 0af"})
        EXPECT_FALSE(fromLowerHex(bad, bytes, 2)) << bad;

    // UINT64_MAX is the last value accepted. One more would wrap to 0 in 64 bits, so overflow has
    // to be a refusal. Leading zeros are allowed.
    const std::pair<const char*, std::optional<std::uint64_t>> numbers[] = {
        {"0", 0},
        {"20261217041500", 20261217041500ull},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& [text, expected] : numbers) {
        // No row expects 12345, so a parse that reports success without storing a number is
        // caught.
        std::uint64_t value = 12345;
        const bool ok = parseDecimal64(text, value);
        EXPECT_EQ(ok, expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(value, *expected) << text;
        }
    }
}

TEST(EncodingTest, LeadingDecimalReadsTheDigitsBeforeAnythingElse) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"200", 200}, {"404 Not Found", 404}, {"12abc", 12}, {"", 0}, {"x1", 0}, {" 7", 0},
    };
    // There is no failure result here: "" and "x1" give 0, just as the text "0" would, so a caller
    // can't tell them apart by the value.
    for (const auto& [text, expected] : cases) EXPECT_EQ(leadingDecimal(text), expected) << text;
}

TEST(EncodingTest, UtcTimesInExactlyOneForm) {
    // The optional is needed because -1 is a valid time, one second before 1970. The year 2000 has
    // a 29 February since 400 divides it; 2100 has none, so its 1 March falls 59 days after 1
    // January.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2027-01-16T00:00:00Z", 1800057600},
        {"2000-02-29T23:59:59Z", 951868799},
        {"2024-12-31T12:30:45Z", 1735648245},
        {"2100-03-01T00:00:00Z", 4107542400},
        {"1969-12-31T23:59:59Z", -1},
        {"2001-02-29T00:00:00Z", std::nullopt},  // no leap year
        {"2100-02-29T00:00:00Z", std::nullopt},  // no leap year either
        {"2027-13-01T00:00:00Z", std::nullopt},
        {"2027-00-01T00:00:00Z", std::nullopt},
        {"2027-04-31T00:00:00Z", std::nullopt},
        {"2027-01-16T24:00:00Z", std::nullopt},
        {"2027-01-16T00:60:00Z", std::nullopt},
        {"2027-01-16T00:00:60Z", std::nullopt},
        {"2027-01-16 00:00:00Z", std::nullopt},
        {"2027-01-16T00:00:00", std::nullopt},
        {"2027-01-16T00:00:00+00:00", std::nullopt},
        {"2027-1-16T00:00:00Z", std::nullopt},
        {"2027-01-16", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseUtcTime(text), expected) << text;
        if (expected) {
            // Formatting must give back the very same text, also for negative times, where the
            // division into days has to round down.
            EXPECT_EQ(formatUtcTime(*expected), text);
        }
    }
}

}  // namespace
}  // namespace qw
