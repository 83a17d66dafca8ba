/*
 * Looks texts up by id, first in the translation that useLanguage selected, then in the English
 * table; the shared atomic pointer refers into the static kTranslations, so nothing is copied or
 * freed.
 */
#include <atomic>

#include "base/Strings.h"
#include "platform/TextLanguage.h"
#include "platform/posix/PosixTranslations.h"

namespace qw {
namespace {

struct StringEntry {
    unsigned id;
    const char* text;
};

// Each QW_STRING line of the list becomes one id and text pair; the name is dropped.
constexpr StringEntry kEnglish[] = {
#define QW_STRING(name, id, text) {id, text},
#include "base/StringList.inc"
#undef QW_STRING
};

// Set once at start, read from every thread.
std::atomic<const Translation*> g_translation{nullptr};

}  // namespace

std::vector<std::string> translatedLanguages() {
    std::vector<std::string> codes;
    for (std::size_t i = 0; i < kTranslationCount; ++i)
        codes.emplace_back(kTranslations[i].language);
    return codes;
}

void useLanguage(const std::string& language) {
    const Translation* chosen = nullptr;
    for (std::size_t i = 0; i < kTranslationCount; ++i) {
        if (language == kTranslations[i].language) chosen = &kTranslations[i];
    }
    // Null when no code matched, which sends loadString straight to English.
    g_translation.store(chosen);
}

std::string loadString(unsigned id) {
    if (const Translation* translation = g_translation.load()) {
        for (std::size_t i = 0; i < translation->count; ++i) {
            if (translation->texts[i].id == id) return translation->texts[i].text;
        }
    }
    for (const StringEntry& entry : kEnglish) {
        if (entry.id == id) return entry.text;
    }
    // An id in neither table gives an empty text.
    return std::string();
}

}  // namespace qw
