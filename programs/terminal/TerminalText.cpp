/*
 * Measures, cuts, pads and lower-cases UTF-8 text, decoding one character at a time and stepping
 * by the byte length decodeUtf8 reports. Measuring and cutting share one width rule per character,
 * so they agree on columns. Nothing is kept between calls.
 */
#include "programs/terminal/TerminalText.h"

#include "base/Utf8.h"

namespace qw::term {
namespace {

bool isCombining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B;
}

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// An invalid byte takes one column because fitToColumns shows a '?' in its place.
std::size_t widthOf(char32_t c) {
    if (c == kInvalidUtf8) return 1;
    if (isCombining(c)) return 0;
    return isWide(c) ? 2 : 1;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    // U+00D7 is the multiplication sign, which has no small form. Cyrillic А, U+0410, becomes
    // U+0430.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;  // Ѐ..Џ, with Ё
    // Latin Extended-A pairs capitals and small letters: even/odd in most of it,
    // odd/even from Ĺ to Ň and from Ź to Ž (Ł, Ń, Ź, Ż are Polish).
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    // Capitals are odd here: Ł, U+0141, becomes U+0142, which is even and stays.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
}

}  // namespace

std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0, length = 0;
    for (std::size_t at = 0; at < text.size(); at += length)
        width += widthOf(decodeUtf8(text, at, length));
    return width;
}

std::string fitToColumns(const std::string& text, std::size_t columns) {
    std::string line;
    std::size_t width = 0, length = 0;
    for (std::size_t at = 0; at < text.size(); at += length) {
        const char32_t c = decodeUtf8(text, at, length);
        const std::size_t w = widthOf(c);
        // With 80 columns, 79 narrow characters fit; a wide one at width 78 is left out, since 78
        // + 2 reaches 80. Zero columns give an empty line.
        if (width + w >= columns) break;
        width += w;
        if (c == kInvalidUtf8 || isControl(c)) {
            line += '?';
        } else {
            line.append(text, at, length);
        }
    }
    return line;
}

std::string padToColumns(const std::string& text, std::size_t columns) {
    const std::size_t width = displayWidth(text);
    // Text that is already wide enough comes back uncut; without this test the unsigned
    // subtraction would wrap to a huge count.
    return width >= columns ? text : text + std::string(columns - width, ' ');
}

std::string lowerCase(const std::string& text) {
    std::string out;
    std::size_t length = 0;
    for (std::size_t at = 0; at < text.size(); at += length) {
        const char32_t c = decodeUtf8(text, at, length);
        if (c == kInvalidUtf8) {
            // There is no character to encode, so the raw byte passes through.
            out += text[at];
        } else {
            encodeUtf8(lower(c), out);
        }
    }
    return out;
}

}  // namespace qw::term
