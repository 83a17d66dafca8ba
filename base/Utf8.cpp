/*
 * Converts single characters between code points and UTF-8 bytes. Decoding reports a bad sequence
 * with length 1, so a caller can step over one byte and go on.
 */
#include "base/Utf8.h"

namespace qw {

// `at` must lie inside the text, as the lead byte is read unchecked.
char32_t decodeUtf8(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t count;
    char32_t code;
    // C0 and C1 could only start overlong forms, and leads above F4 only codes beyond 10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        code = lead & 0x07;
    } else {
        return kInvalidUtf8;
    }
    if (at + count > text.size()) return kInvalidUtf8;
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return kInvalidUtf8;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms, such as E0 80 80, which decodes to 0 but needs at least 0x800, and
    // also surrogates.
    const char32_t least = count == 2 ? 0x80 : count == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kInvalidUtf8;
    length = count;
    return code;
}

void encodeUtf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // For example, 20AC becomes E2 82 AC: its top 4 bits, then 6 and 6.
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace qw
