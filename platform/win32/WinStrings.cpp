#include <windows.h>

#include "base/Strings.h"
#include "platform/TextLanguage.h"

namespace qw {

// The texts come from the STRINGTABLE resource linked into the running program.
std::string loadString(unsigned id) {
    char text[1024];
    const int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// The resources hold a string table per language and Windows loads the one of the
// user's interface.
std::vector<std::string> translatedLanguages() { return {}; }

void useLanguage(const std::string&) {}

}  // namespace qw
