#pragma once

#include <string>
#include <string_view>

// One rule for the names written below the mod folder: the update pass's local names
// (from the index), the zip reader's item names and the release files quellwind-index
// lists all pass through it, so a name one of them accepts the others accept too, and
// it means the same file on Windows and on Linux. Both '/' and '\' separate folders; a
// doubled separator counts as one, as both systems read it.
namespace qw {

// Both '/' and '\' separate folders, on both systems.
inline bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// Whether two names may be one file: compared as Windows compares them (ASCII letters
// in either case, either separator, a run of separators as one), so a pass treats them
// alike on both systems. `fileNameKey` is that rule as a string to sort and look up by.
std::string fileNameKey(std::string_view name);
// The same, the letters' case kept where `foldCase` is false: the key of a file system
// that tells "X.txt" from "x.txt", as Linux's do.
std::string fileNameKey(std::string_view name, bool foldCase);
int compareFileNames(std::string_view a, std::string_view b);
inline bool sameFileName(std::string_view a, std::string_view b) {
    return compareFileNames(a, b) == 0;
}

enum class NameProblem {
    None,
    Empty,               // no name, or none after the last separator (a folder)
    Absolute,            // begins with a separator
    ParentFolder,        // a ".." part: the name would climb out
    CurrentFolder,       // a "." part
    ControlCharacter,    // below 0x20 or 0x7F: Windows forbids them, and in the index a
                         // line break splits a record and 0x1A ends the text
    Separator,           // '/' or '\' inside what should be one part
    ReservedCharacter,   // < > : " | ? *  (':' also makes drive letters and streams)
    TrailingDotOrBlank,  // Windows drops them ("a." opens "a"); Linux keeps them
    ReservedName,        // a device name Windows keeps for itself (CON, NUL, COM1...)
};

struct NameCheck {
    NameProblem problem = NameProblem::None;
    // The offending byte for ControlCharacter, Separator and ReservedCharacter.
    char character = 0;
};

// One part of a name: a folder's or the file's own name, checked alone.
NameCheck checkNamePart(const std::string& part);

// A relative name: not empty, no leading separator, a file name after the last
// separator, and every part between separators passes checkNamePart (an empty part
// inside, from a doubled separator, is none).
NameCheck checkLocalName(const std::string& name);

inline bool isSafeLocalName(const std::string& name) {
    return checkLocalName(name).problem == NameProblem::None;
}

// Whether two names are the same to Windows, which ignores the case of ASCII letters.
bool sameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace qw
