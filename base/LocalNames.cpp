/*
 * Checks names part by part and compares them in a folded form. The comparison and both key
 * functions draw their characters from one helper, so two names compare equal exactly when their
 * case-folded keys are equal. The checks go from the whole name to its parts and report the first
 * problem found.
 */
#include "base/LocalNames.h"

#include <string_view>

#include "base/AsciiText.h"

namespace qw {
namespace {

// The separators are not listed here because checkNamePart reports them as a problem of their own.
constexpr std::string_view kWindowsForbids = "<>:\"|?*";

// The next character of `name` from `at` as names are compared; false at the end.
bool nextKeyChar(std::string_view name, std::size_t& at, char& out, bool foldCase = true) {
    if (at == name.size()) return false;
    if (isPathSeparator(name[at])) {
        out = '/';
        while (at < name.size() && isPathSeparator(name[at])) ++at;
    } else {
        // With the run of separators above taken as one '/', "Data\\/A.txt" reads as "data/a.txt".
        out = foldCase ? lowerAscii(name[at++]) : name[at++];
    }
    return true;
}

// Windows takes these as devices in every folder, with any extension ("nul.tar.gz")
// and with blanks before it ("con .txt"). The superscript digits are the code-page
// bytes of the text the program handles.
bool isReservedDeviceName(const std::string& part) {
    // Cut at the first dot, not the last, so "nul.tar.gz" is tested as "nul"; a name without a dot
    // is taken whole.
    std::string stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = lowerAscii(c);
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" ||
        stem == "conout$") {
        return true;
    }
    // The length is tested first, so stem[3] exists below, and "com" or "com10" stays an ordinary
    // name.
    if (stem.size() != 4 || (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0))
        return false;
    const unsigned char number = static_cast<unsigned char>(stem[3]);
    return (number >= '0' && number <= '9') || number == 0xB9 || number == 0xB2 || number == 0xB3;
}

}  // namespace

NameCheck checkNamePart(const std::string& part) {
    if (part.empty()) return {NameProblem::Empty};
    // Both dot names must be caught before the trailing-dot test, which would report them as
    // TrailingDotOrBlank.
    if (part == ".") return {NameProblem::CurrentFolder};
    if (part == "..") return {NameProblem::ParentFolder};
    for (char c : part) {
        // Made unsigned because char may be signed, and bytes from 0x80 up would then be negative
        // and pass for control characters.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return {NameProblem::ControlCharacter, c};
        if (isPathSeparator(c)) return {NameProblem::Separator, c};
        if (kWindowsForbids.find(c) != std::string_view::npos)
            return {NameProblem::ReservedCharacter, c};
    }
    if (part.back() == '.' || part.back() == ' ') return {NameProblem::TrailingDotOrBlank};
    if (isReservedDeviceName(part)) return {NameProblem::ReservedName};
    return {};
}

NameCheck checkLocalName(const std::string& name) {
    if (name.empty()) return {NameProblem::Empty};
    if (isPathSeparator(name[0])) return {NameProblem::Absolute};
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < name.size() && !isPathSeparator(name[end])) ++end;
        const bool last = end == name.size();
        // An empty part counts only at the end: "a//b" passes, while "a/" hands an empty part to
        // checkNamePart and is refused as Empty.
        if (end > start || last) {
            const NameCheck part = checkNamePart(name.substr(start, end - start));
            if (part.problem != NameProblem::None) return part;
        }
        if (last) return {};
        start = end + 1;
    }
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return equalIgnoringCase(a, b);
}

std::string fileNameKey(std::string_view name) {
    std::string key;
    std::size_t at = 0;
    char c = 0;
    while (nextKeyChar(name, at, c)) key += c;
    return key;
}

std::string fileNameKey(std::string_view name, bool foldCase) {
    std::string key;
    std::size_t at = 0;
    char c = 0;
    while (nextKeyChar(name, at, c, foldCase)) key += c;
    return key;
}

int compareFileNames(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        char x = 0;
        char y = 0;
        const bool moreA = nextKeyChar(a, i, x);
        const bool moreB = nextKeyChar(b, j, y);
        // The name that ends first sorts first, so "a" comes before "a/b"; both ending together
        // means equal.
        if (!moreA || !moreB) return moreA ? 1 : (moreB ? -1 : 0);
        // Compared as unsigned bytes, as std::string compares, so the order agrees with that of
        // the keys from fileNameKey.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
}

}  // namespace qw
