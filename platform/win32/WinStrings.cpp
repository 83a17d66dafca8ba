#include <windows.h>

#include "base/Strings.h"

namespace qw {

// The texts come from the STRINGTABLE resource linked into the running program.
std::string loadString(unsigned id) {
    char text[1024];
    const int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace qw
