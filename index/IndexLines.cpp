/*
 * Cuts held text into lines by moving one position forward, handing out views instead of copies.
 */
#include "index/IndexLines.h"

namespace qw {

std::string_view IndexLines::readLine() {
    const std::size_t begin = position_;
    while (position_ < text_.size()) {
        const char c = text_[position_];
        if (c == '\x1a') {
            const std::string_view line = text_.substr(begin, position_ - begin);
            position_ = text_.size();
            return line;
        }
        ++position_;
        if (c == '\n') {
            std::string_view line = text_.substr(begin, position_ - 1 - begin);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            return line;
        }
    }
    // Only an LF takes its CR along: an unended last line "a\r" keeps it.
    return text_.substr(begin);
}

}  // namespace qw
