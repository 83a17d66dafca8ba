#include "programs/terminal/TerminalText.h"

namespace qw::term {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// The character at `at` and its length in bytes; kInvalid and 1 for a byte that does
// not start a valid, shortest-form sequence.
char32_t decode(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t count;
    char32_t code;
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
        return kInvalid;
    }
    if (at + count > text.size()) return kInvalid;
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return kInvalid;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const char32_t least = count == 2 ? 0x80 : count == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kInvalid;
    length = count;
    return code;
}

void encode(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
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

std::size_t widthOf(char32_t c) {
    if (c == kInvalid) return 1;
    if (isCombining(c)) return 0;
    return isWide(c) ? 2 : 1;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;  // Ѐ..Џ, with Ё
    // Latin Extended-A pairs capitals and small letters: even/odd in most of it,
    // odd/even from Ĺ to Ň and from Ź to Ž (Ł, Ń, Ź, Ż are Polish).
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
}

}  // namespace

std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0, length = 0;
    for (std::size_t at = 0; at < text.size(); at += length)
        width += widthOf(decode(text, at, length));
    return width;
}

std::string fitToColumns(const std::string& text, std::size_t columns) {
    std::string line;
    std::size_t width = 0, length = 0;
    for (std::size_t at = 0; at < text.size(); at += length) {
        const char32_t c = decode(text, at, length);
        const std::size_t w = widthOf(c);
        if (width + w >= columns) break;
        width += w;
        if (c == kInvalid || isControl(c)) {
            line += '?';
        } else {
            line.append(text, at, length);
        }
    }
    return line;
}

std::string padToColumns(const std::string& text, std::size_t columns) {
    const std::size_t width = displayWidth(text);
    return width >= columns ? text : text + std::string(columns - width, ' ');
}

std::string lowerCase(const std::string& text) {
    std::string out;
    std::size_t length = 0;
    for (std::size_t at = 0; at < text.size(); at += length) {
        const char32_t c = decode(text, at, length);
        if (c == kInvalid) {
            out += text[at];
        } else {
            encode(lower(c), out);
        }
    }
    return out;
}

}  // namespace qw::term
