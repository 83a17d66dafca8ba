#include <windows.h>

#include "base/Strings.h"
#include "platform/TextLanguage.h"
#include "platform/win32/WideText.h"

namespace qw {

// The texts come from the STRINGTABLE resource linked into the running program. The
// table holds them as UTF-16 and they are taken so, whatever the system's code page:
// a Russian text on an English system stays Russian.
std::string loadString(unsigned id) {
    // A length of 0 asks for a pointer to the resource's own text, which is not
    // NUL-terminated; the returned length says where it ends.
    const wchar_t* text = nullptr;
    const int length =
        LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return std::string();
    return win32::fromWide(std::wstring_view(text, static_cast<std::size_t>(length)));
}

// The resources hold a string table per language and Windows loads the one of the
// user's interface.
std::vector<std::string> translatedLanguages() { return {}; }

void useLanguage(const std::string&) {}

}  // namespace qw
