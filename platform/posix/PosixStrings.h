#pragma once

#include <string>
#include <vector>

namespace qw {

// The Linux program's string table speaks English and every language of po/*.po,
// compiled in. loadString gives the texts of the language in use, English where its
// catalogue lacks one.

// The codes of the compiled-in translations ("pl", "de", ...).
std::vector<std::string> translatedLanguages();

// Uses `language` from now on; "en", "" or a code without a translation mean English.
// Call it before other threads load texts.
void useLanguage(const std::string& language);

}  // namespace qw
