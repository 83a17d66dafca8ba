// The Linux program's texts in each compiled-in language: chosen at start, English
// where nothing else fits, and every line of the terminal view within 80 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "base/Strings.h"
#include "dialog/HttpDownloadDlg.h"
#include "platform/ErrorText.h"
#include "platform/Http.h"
#include "platform/TextLanguage.h"
#include "programs/terminal/CommandLine.h"
#include "programs/terminal/StdinPrompt.h"
#include "programs/terminal/TerminalText.h"
#include "programs/terminal/TransferBlock.h"
#include "transfer/TransferTexts.h"

namespace qw {
namespace {

// The texts of `language` while it lives, English again afterwards.
class InLanguage {
  public:
    // The language is shared state, since loadString takes none: whatever is formatted while this
    // object lives comes out in it. Give the object a name, as an unnamed temporary would end
    // before the next statement.
    explicit InLanguage(const std::string& language) { useLanguage(language); }
    // Goes back to English, not to the language used before, so an inner object would end an outer
    // one's language too. It runs on an early return as well, which keeps one test's language out
    // of the next.
    ~InLanguage() { useLanguage("en"); }
};

// English is listed here though it has no catalogue of its own; a language added to the program
// must be added by hand.
const char* const kLanguages[] = {"en", "pl", "de", "ru"};

// A catalogue left out of the build raises no error by itself: its language falls back to English,
// as "fr" does below.
TEST(Translations, EveryCatalogueIsCompiledIn) {
    std::vector<std::string> languages = translatedLanguages();
    // Sorted because the order of the catalogues is not part of what is checked.
    std::sort(languages.begin(), languages.end());
    EXPECT_EQ(languages, (std::vector<std::string>{"de", "pl", "ru"}));
}

TEST(Translations, TextsFollowTheLanguageInUse) {
    EXPECT_EQ(loadString(IDS_ABORTING), "Aborting transfer");
    {
        InLanguage polish("pl");
        EXPECT_EQ(loadString(IDS_ABORTING), "Przerywanie pobierania");
        // The values fill the text in the order given: the file first, then the server.
        EXPECT_EQ(loadFormatted(IDS_SOURCE_LINE, {"index.idx", "example.org"}),
                  "index.idx z serwera example.org");
        EXPECT_EQ(loadString(IDS_APP_TITLE), "Quellwind");
        // An unknown number gives an empty text, also while a catalogue is in use.
        EXPECT_EQ(loadString(109), "") << "no such string in any language";
    }
    EXPECT_EQ(loadString(IDS_ABORTING), "Aborting transfer");
    // "fr" has no catalogue, so choosing it must leave the English texts rather than empty ones.
    for (const char* unknown : {"fr", "", "en"}) {
        InLanguage other(unknown);
        EXPECT_EQ(loadString(IDS_ABORTING), "Aborting transfer") << unknown;
    }
}

TEST(Translations, NumbersSizesAndTimesInEachLanguage) {
    const struct {
        const char* language;
        const char* size;
        const char* bigSize;  // beyond 32 bits
        const char* rate;
        const char* slowRate;
        const char* timeLeft;
    } cases[] = {
        {"en", "1.50 MB", "5120.50 MB", "3.57 KB/Sec", "512 Bytes/Sec",
         "2 min 5 sec (1023 Bytes of 1.00 MB copied)"},
        {"pl", "1,50 MB", "5120,50 MB", "3,57 KB/s", "512 B/s",
         "2 min 5 s (skopiowano 1023 B z 1,00 MB)"},
        {"de", "1,50 MB", "5120,50 MB", "3,57 KB/s", "512 Bytes/s",
         "2 Min. 5 Sek. (1023 Bytes von 1,00 MB kopiert)"},
        {"ru", "1,50 МБ", "5120,50 МБ", "3,57 КБ/с", "512 байт/с",
         "2 мин 5 сек (скопировано 1023 байт из 1,00 МБ)"},
    };
    for (const auto& c : cases) {
        InLanguage language(c.language);
        // 1572864 is 1.5 times 1048576, shown with two decimals and the language's own decimal
        // sign.
        EXPECT_EQ(formatSize(1572864), c.size);
        // 5120.5 times 1048576; cut to 32 bits it would show as 1024.50 MB.
        EXPECT_EQ(formatSize(5369233408ull), c.bigSize);
        EXPECT_EQ(rateText(3.5731), c.rate);
        // The rate is given in KB per second; below one it is shown in bytes, here 0.5 * 1024 =
        // 512.
        EXPECT_EQ(rateText(0.5), c.slowRate);
        // Total, bytes so far, seconds left: 125 seconds are 2 minutes and 5, and 1023 is the last
        // amount still shown in bytes.
        EXPECT_EQ(timeLeftText(1048576, 1023, 125), c.timeLeft);
    }
}

// Blanks and a carriage return around the answer and its case do not count, but the rest must
// match whole, so "да!" is no. Another language's word is no as well, English excepted. "ДА" needs
// case folding beyond ASCII, and "\xD0" is only the first byte of a two-byte UTF-8 letter, which
// must not pass for "д".
TEST(Translations, YesInTheUsersLanguageAndInEnglish) {
    const struct {
        const char* language;
        const char* answer;
        bool yes;
    } cases[] = {
        {"en", "y", true},    {"en", " YES ", true}, {"en", "tak", false}, {"en", "ja", false},
        {"pl", "t", true},    {"pl", "Tak", true},   {"pl", "y", true},    {"pl", "yes", true},
        {"pl", "nie", false}, {"pl", "ja", false},   {"de", "j", true},    {"de", " JA\r", true},
        {"de", "Yes", true},  {"de", "nein", false}, {"de", "tak", false}, {"ru", "д", true},
        {"ru", "Да", true},   {"ru", "ДА", true},    {"ru", "y", true},    {"ru", "нет", false},
        {"ru", "да!", false}, {"ru", "\xD0", false},
    };
    for (const auto& c : cases) {
        InLanguage language(c.language);
        EXPECT_EQ(isYesAnswer(c.answer), c.yes) << c.language << ": " << c.answer;
    }
}

TEST(Translations, ErrorDescriptionsAndCommandLineMistakes) {
    InLanguage polish("pl");
    EXPECT_EQ(describeErrorCode(ENOSPC), "Brak miejsca na urządzeniu");
    // The HTTP client's own codes go through the same function as the system's errno values.
    EXPECT_EQ(describeErrorCode(kHttpErrorCannotConnect), "Nie można połączyć się z serwerem");
    // A code without words of ours keeps the system's.
    EXPECT_EQ(describeErrorCode(ECONNREFUSED), "Connection refused");
    // The number stands before the words; EFBIG is 27 on Linux.
    EXPECT_EQ(loadFormatted(IDS_DOWNLOAD_FAILED, {errorCodeText(EFBIG)}),
              "Wystąpił błąd podczas pobierania pliku. Kod błędu: 27 (Plik jest za duży)");
    // Writable arrays, because argv holds char* and a string literal does not convert to that.
    char program[] = "quellwind", option[] = "--bogus";
    char* argv[] = {program, option, nullptr};
    EXPECT_EQ(term::parseCommandLine(2, argv).error, "nieznana opcja „--bogus”");
}

// The view's block on an 80-column terminal: the caption, the source, the status
// after the busy sign, and the labelled lines with their longest values (a finished
// block's size too). The labels share a column after the widest one. (--help:
// tests/po.)
TEST(Translations, TheTerminalViewFitsEightyColumns) {
    for (const char* code : kLanguages) {
        InLanguage language(code);
        const std::string point = loadString(IDS_DECIMAL_POINT);
        // The sign comes from the catalogue, so the sample reads 4095.99 or 4095,99 as the
        // language writes it.
        const std::string megabytes = loadFormatted(IDS_MEGABYTES, {"4095" + point + "99"});
        const std::string server = "updates.example.org";
        // Measured in columns, not bytes: a Cyrillic letter takes two bytes in UTF-8 but one
        // column. This width stands in for the label in the lines below.
        const std::size_t labels = term::displayWidth(term::loadBlockLabels().timeLeft);
        const std::vector<std::string> lines = {
            loadFormatted(IDS_PERCENT_CAPTION, {"Quellwind - 100", "dm_ruins.mpk"}),
            loadFormatted(IDS_SOURCE_LINE, {"dm_ruins.mpk", server}),
            "| " + loadFormatted(IDS_RESOLVING_NAME, {server}),
            "| " + loadString(IDS_GETTING_FILE_INFO),
            "| " + loadString(IDS_ABORTING),
            "| " + loadString(IDS_NOT_MODIFIED),
            "| " + loadFormatted(IDS_RESUMING, {megabytes}),
            std::string(labels, ' ') +
                loadFormatted(IDS_TIME_LEFT_LINE,
                              {loadFormatted(IDS_MINUTES_SECONDS, {"99", "59"}),
                               loadFormatted(IDS_AMOUNT_OF_TOTAL, {megabytes, megabytes})}),
            std::string(labels, ' ') + loadFormatted(IDS_KILOBYTES_PER_SECOND, {"99999"}),
            std::string(labels, ' ') + loadFormatted(IDS_MEGABYTES, {"5120" + point + "50"}),
        };
        for (const std::string& line : lines) {
            // One less than 80, so the last column stays free.
            EXPECT_LE(term::displayWidth(line), 79u) << code << ": " << line;
        }
    }
}

}  // namespace
}  // namespace qw
