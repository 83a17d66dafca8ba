#pragma once

#include <cstddef>
#include <string_view>

namespace qw {

// The lines of index text held in memory, as views into it, by the rules of
// base/TextLineReader.h: a line ends at LF (one CR right before it goes with it), a
// byte 0x1A ends the text, a last line without LF runs to the end, and a read at or
// past the end yields an empty line. Views, not copies: a pass walks the records of a
// large index more than once and keeps none of them.
class IndexLines {
  public:
    IndexLines() = default;
    explicit IndexLines(std::string_view text) : text_(text) {}

    std::string_view readLine();
    // True once a further line would only be the empty line read past the end.
    bool atEnd() const { return position_ == text_.size() || text_[position_] == '\x1a'; }
    // The text not yet read (empty once a 0x1A ended it).
    std::string_view rest() const { return text_.substr(position_); }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace qw
