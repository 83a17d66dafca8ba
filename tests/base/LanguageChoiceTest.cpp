#include <gtest/gtest.h>

#include "base/LanguageChoice.h"

namespace qw {
namespace {

TEST(LanguageChoice, FollowsTheLocaleVariablesAsGettextDoes) {
    const std::vector<std::string> translated = {"pl", "de", "ru"};
    const struct {
        LocaleSettings settings;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
        const char* expected;
    } cases[] = {
        // Nothing set, or the C locale in any spelling: the source texts.
        {{"", "", "", ""}, "en"},
        {{"", "", "", "C"}, "en"},
        {{"", "", "", "POSIX"}, "en"},
        {{"", "", "", "C.UTF-8"}, "en"},
        // LANG alone, with territory, codeset and modifier.
        {{"", "", "", "pl_PL.UTF-8"}, "pl"},
        {{"", "", "", "de_AT.UTF-8@euro"}, "de"},
        {{"", "", "", "ru_UA.utf8"}, "ru"},
        {{"", "", "", "ru"}, "ru"},
        // LC_ALL before LC_MESSAGES before LANG.
        {{"", "", "ru_RU.UTF-8", "de_DE.UTF-8"}, "ru"},
        {{"", "pl_PL.UTF-8", "ru_RU.UTF-8", "de_DE.UTF-8"}, "pl"},
        // LANGUAGE before all of them, its first language with texts winning.
        {{"pl:de", "", "", "ru_RU.UTF-8"}, "pl"},
        {{"fr:de:pl", "", "", "ru_RU.UTF-8"}, "de"},
        {{"de_CH:pl", "", "", "en_US.UTF-8"}, "de"},
        {{"en:pl", "", "", "pl_PL.UTF-8"}, "en"},
        {{"::pl", "", "", "pl_PL.UTF-8"}, "pl"},
        // ... but not over the C locale, so LC_ALL=C gives English in scripts.
        {{"pl:de", "C", "", "de_DE.UTF-8"}, "en"},
        {{"pl", "", "", ""}, "en"},
        {{"pl", "", "", "C.UTF-8"}, "en"},
        // A language without texts: LANGUAGE's next choice, else the locale's, else
        // English.
        {{"fr", "", "", "de_DE.UTF-8"}, "de"},
        {{"", "", "", "fr_FR.UTF-8"}, "en"},
        {{"fr:it", "", "", "es_ES.UTF-8"}, "en"},
        {{"", "", "", "en_GB.UTF-8"}, "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseLanguage(c.settings, translated), c.expected)
            << "LANGUAGE=" << c.settings.language << " LC_ALL=" << c.settings.lcAll
            << " LC_MESSAGES=" << c.settings.lcMessages << " LANG=" << c.settings.lang;
    }
}

TEST(LanguageChoice, OnlyLanguagesWithTextsAreChosen) {
    EXPECT_EQ(chooseLanguage({"", "", "", "pl_PL.UTF-8"}, {}), "en");
    EXPECT_EQ(chooseLanguage({"pl:de", "", "", "ru_RU.UTF-8"}, {"de"}), "de");
}

}  // namespace
}  // namespace qw
