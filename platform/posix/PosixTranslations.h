#pragma once

#include <cstddef>

namespace qw {

// The translated texts of one language, by string id.
struct TranslatedText {
    unsigned id;
    const char* text;  // UTF-8
};

struct Translation {
    const char* language;  // "pl", "de", ...
    const TranslatedText* texts;
    std::size_t count;
};

// Made at build time from po/*.po by po/catalog.py (PosixTranslations.cpp in the
// build folder).
extern const Translation kTranslations[];
extern const std::size_t kTranslationCount;

}  // namespace qw
