/*
 * Picks the language by reducing each locale name to its bare code and looking that up among the
 * translations. The locale is settled first, because it decides whether the preference list is
 * read at all.
 */
#include "base/LanguageChoice.h"

#include <algorithm>

namespace qw {
namespace {

constexpr char kSourceLanguage[] = "en";

// "de_AT.UTF-8@euro" -> "de": the letters before the territory, codeset or modifier,
// in lower case.
std::string languageOf(const std::string& name) {
    std::string code;
    for (char c : name) {
        if (c == '_' || c == '.' || c == '@' || c == '-') break;
        code += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return code;
}

bool isCLocale(const std::string& name) {
    return name == "POSIX" || name == "C" || name.rfind("C.", 0) == 0;
}

// The language `name` names, when there are texts for it; "" otherwise.
std::string available(const std::string& name, const std::vector<std::string>& translated) {
    // The lookup is exact, so `translated` must hold bare lower-case codes: "pt_BR" is sought as
    // "pt".
    const std::string code = languageOf(name);
    if (code.empty()) return std::string();
    // English needs no entry in `translated`, so "en:pl" stops at English.
    if (code == kSourceLanguage) return code;
    return std::find(translated.begin(), translated.end(), code) != translated.end()
               ? code
               : std::string();
}

}  // namespace

std::string chooseLanguage(const LocaleSettings& settings,
                           const std::vector<std::string>& translated) {
    const std::string& locale = !settings.lcAll.empty()        ? settings.lcAll
                                : !settings.lcMessages.empty() ? settings.lcMessages
                                                               : settings.lang;
    if (locale.empty() || isCLocale(locale)) return kSourceLanguage;

    std::string::size_type start = 0;
    // An empty list still runs once, with an empty piece that names no language; so does the gap
    // in "pl::de".
    while (start <= settings.language.size()) {
        std::string::size_type end = settings.language.find(':', start);
        if (end == std::string::npos) end = settings.language.size();
        const std::string choice =
            available(settings.language.substr(start, end - start), translated);
        if (!choice.empty()) return choice;
        start = end + 1;
    }
    // With texts for "pl" and "de" and the locale "pl_PL.UTF-8", the list "fr:de" has already
    // given "de"; "fr" alone arrives here and gives "pl".
    const std::string own = available(locale, translated);
    return own.empty() ? kSourceLanguage : own;
}

}  // namespace qw
