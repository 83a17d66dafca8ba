#pragma once

#include <string>
#include <string_view>

// Text inside the program is UTF-8; the system's wide calls take UTF-16. These two
// turn one into the other where a string meets such a call.
namespace qw::win32 {

// Invalid UTF-8 becomes U+FFFD, so a damaged name fails to open rather than
// opening another file.
std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view utf16);
// A NUL-terminated wide string, as the system hands them out.
inline std::string fromWide(const wchar_t* utf16) {
    return utf16 ? fromWide(std::wstring_view(utf16)) : std::string();
}

// The length of `utf8` in UTF-16 units: what the system's path limits count.
std::size_t wideLength(std::string_view utf8);

}  // namespace qw::win32
