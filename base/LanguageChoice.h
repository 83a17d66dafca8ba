#pragma once

#include <string>
#include <vector>

namespace qw {

// The locale settings of a Linux environment: the values of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG, empty where a variable is unset.
struct LocaleSettings {
    std::string language;
    std::string lcAll;
    std::string lcMessages;
    std::string lang;
};

// The language the texts should speak: one of `translated` (codes such as "pl"), or
// "en", the source language. As gettext reads the same variables:
// - the locale is the first set one of LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX"
//   (with or without a codeset, "C.UTF-8") ask for untranslated texts, and then
//   LANGUAGE is ignored, so `LC_ALL=C program` gives English in scripts;
// - otherwise LANGUAGE, a list such as "pl:de", names the languages in order of
//   preference; the first one with a translation (or English) wins;
// - when LANGUAGE names none of them, the locale's own language counts.
// Each name is read as language[_territory][.codeset][@modifier], so "de_AT.UTF-8"
// picks "de".
std::string chooseLanguage(const LocaleSettings& settings,
                           const std::vector<std::string>& translated);

}  // namespace qw
