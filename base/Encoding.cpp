/*
 * Turns bytes into base64 or hex text and back. Base64 goes through a 24-bit group that holds
 * three bytes or four 6-bit digits, and hex takes each byte as two digits. Both decoders refuse a
 * text at the first character that does not belong.
 */
#include "base/Encoding.h"

namespace qw {
namespace {

const char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The '=' gives -1 like any foreign character, so padding is accepted only where decodeBase64
// skips the lookup.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string encodeBase64(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // Rounded up to whole groups: 4 bytes need 8 characters.
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t a = data[i];
        // Missing bytes count as zero, which leaves the unused bits of the last digit zero, as
        // decodeBase64 demands.
        const std::uint32_t b = i + 1 < size ? data[i + 1] : 0;
        const std::uint32_t c = i + 2 < size ? data[i + 2] : 0;
        const std::uint32_t group = (a << 16) | (b << 8) | c;
        out += kBase64Digits[(group >> 18) & 63];
        out += kBase64Digits[(group >> 12) & 63];
        out += i + 1 < size ? kBase64Digits[(group >> 6) & 63] : '=';
        out += i + 2 < size ? kBase64Digits[group & 63] : '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text) {
    // An empty text passes and gives an empty vector, not a failure.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        // Only the last group may be padded; an '=' in an earlier one reaches base64Value and is
        // refused.
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            int value = 0;
            if (k < 4 - padding) {
                value = base64Value(text[i + k]);
                if (value < 0) return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // The bits that padding leaves over must be zero in a canonical encoding.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return std::nullopt;
        // "TQ==" makes the group 0x4D0000 and gives the one byte 0x4D; "TR==" makes 0x4D1000 and
        // is refused by the test above.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The size is checked before anything is written, but a bad digit further on leaves the bytes
// before it in `out`.
bool fromLowerHex(const std::string& text, std::uint8_t* out, std::size_t size) {
    if (text.size() != size * 2) return false;
    for (std::size_t i = 0; i < size; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

}  // namespace qw
