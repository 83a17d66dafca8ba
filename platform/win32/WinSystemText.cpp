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

// The length of the valid UTF-8 sequence at `at`, or 1 for a byte that starts none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (length == 1 || at + length > text.size()) return 1;
    const bool valid = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + at,
                                           static_cast<int>(length), nullptr, 0) > 0;
    return valid ? length : 1;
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

// Character by character, so that nothing else changes: a character the code page
// lacks keeps its UTF-8 bytes and a byte that starts no UTF-8 stays as it is. A '?'
// in their place would end a URL's path.
bool utf8ToSystemText(std::string_view text, std::string& out) {
    if (isAscii(text)) return false;
    out.clear();
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = utf8SequenceLength(text, at);
        char bytes[8];
        int written = 0;
        if (length > 1) {
            const std::wstring wide = win32::toWide(text.substr(at, length));
            BOOL lost = FALSE;
            written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                          static_cast<int>(wide.size()), bytes, sizeof bytes,
                                          nullptr, &lost);
            if (lost) written = 0;
        }
        if (written > 0) {
            out.append(bytes, static_cast<std::size_t>(written));
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return true;
}

}  // namespace qw
