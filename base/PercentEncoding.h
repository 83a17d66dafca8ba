#pragma once

#include <string>

namespace qw {

// Writes every byte of `text` for which `escape(byte)` holds as "%XX" (upper-case
// hex digits) and every other byte as it is. Each caller says which bytes its
// context cannot carry.
template <typename Predicate>
std::string percentEncode(const std::string& text, Predicate escape) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (escape(c)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace qw
