/*
 * Converts text between UTF-8 and UTF-16 in two system calls, one to measure and one to fill;
 * wideLength needs only the measuring one.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

namespace qw::win32 {

std::wstring toWide(std::string_view utf8) {
    // The system call rejects a size of zero, so empty text is answered here.
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
    return out;
}

std::string fromWide(std::wstring_view utf16) {
    if (utf16.empty()) return std::string();
    const int size = static_cast<int>(utf16.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    // The size passed excludes any terminator, so the length does too; a failed measurement gives
    // 0 and an empty string.
    std::string out(static_cast<std::size_t>(length), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

std::size_t wideLength(std::string_view utf8) {
    if (utf8.empty()) return 0;
    // Counts units, not characters: four UTF-8 bytes of U+1F600 give 2.
    return static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0));
}

}  // namespace qw::win32
