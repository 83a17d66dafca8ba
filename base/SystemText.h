#pragma once

#include <string>
#include <string_view>

namespace qw {

// Text inside the program is UTF-8. What publishers write (the index, its names and
// URLs, the names in archives that do not mark theirs as UTF-8) is single-byte text
// in the system's code page, and stays so for the programs already out there.
// Converts such text to UTF-8 into `out`; false when the bytes can be used as they
// are: plain ASCII, or the platform's own names are those bytes (Linux). Defined by
// the platform layer, as loadString is.
bool systemTextToUtf8(std::string_view text, std::string& out);

// The same, giving the text itself.
inline std::string fromSystemText(std::string_view text) {
    std::string converted;
    return systemTextToUtf8(text, converted) ? converted : std::string(text);
}

// The way back, for what goes on the wire as the publisher wrote it (a URL's bytes):
// the code page's text of UTF-8 `text` into `out`; false when the bytes stay as they
// are. A character the code page lacks keeps its UTF-8 bytes, and a byte that is no
// UTF-8 stays as it is.
bool utf8ToSystemText(std::string_view text, std::string& out);

inline std::string toSystemText(std::string_view text) {
    std::string converted;
    return utf8ToSystemText(text, converted) ? converted : std::string(text);
}

}  // namespace qw
