#pragma once

#include <string>
#include <vector>

// The languages of the string table behind loadString (base/Strings.h), for a program
// that chooses one itself. The Linux program does: its table holds English and every
// language of po/*.po, compiled in. Windows picks the language of the user's interface
// from the program's resources, so there the table offers no choice.
namespace qw {

// The codes of the translations a program may choose ("pl", "de", ...); none on Windows.
std::vector<std::string> translatedLanguages();

// Uses `language` from now on; "en", "" or a code without a translation mean English.
// Call it before other threads load texts. Does nothing on Windows.
void useLanguage(const std::string& language);

}  // namespace qw
