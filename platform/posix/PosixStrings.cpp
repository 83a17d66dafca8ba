#include "base/Strings.h"

namespace qw {
namespace {

struct StringEntry {
    unsigned id;
    const char* text;
};

constexpr StringEntry kStrings[] = {
#define QW_STRING(name, id, text) {id, text},
#include "base/StringList.inc"
#undef QW_STRING
};

}  // namespace

std::string loadString(unsigned id) {
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) return entry.text;
    }
    return std::string();
}

}  // namespace qw
