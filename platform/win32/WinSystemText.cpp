#include <windows.h>

#include "base/SystemText.h"
#include "platform/win32/WideText.h"

namespace qw {

namespace {

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

// The ANSI code page, as the system's own ANSI calls read such bytes: a name the
// code page can write reaches the same file it always did.
bool systemTextToUtf8(std::string_view text, std::string& out) {
    if (isAscii(text)) return false;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    out = win32::fromWide(wide);
    return true;
}

bool utf8ToSystemText(std::string_view text, std::string& out) {
    if (isAscii(text)) return false;
    const std::wstring wide = win32::toWide(text);
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    out.assign(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
    return true;
}

}  // namespace qw
