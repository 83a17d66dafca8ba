#pragma once

#include <string>
#include <vector>

namespace qw {

// Ids of the string table. The texts live in StringList.inc.
enum StringId : unsigned {
#define QW_STRING(name, id, text) name = id,
#include "base/StringList.inc"
#undef QW_STRING
};

// The text of string `id` in the user's language (English where its translation
// lacks one), or "" when the table has no such string, in UTF-8. Windows: the
// resources' string table of the user's UI language.
std::string loadString(unsigned id);

// Replaces each "%1".."%9" in `pattern` by the argument of that position; a
// placeholder without an argument becomes "?". Any other '%' is copied as it is,
// so "%1%" gives the first argument followed by a percent sign.
std::string formatMessage(const std::string& pattern, const std::vector<std::string>& args);

// formatMessage applied to string `id`.
std::string loadFormatted(unsigned id, const std::vector<std::string>& args);

// printf-style formatting of numbers into text ("%d", "%0.1f", ...).
std::string printfText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace qw
