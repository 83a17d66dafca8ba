/*
 * Serves lines from a block of bytes that fill() replaces once it is used up; text in memory is a
 * single block with no source behind it.
 */
#include "base/TextLineReader.h"

namespace qw {

bool TextLineReader::fill() {
    if (ended_ || !source_) {
        ended_ = true;
        return false;
    }
    position_ = 0;
    filled_ = source_->read(buffer_, sizeof buffer_);
    if (filled_ == 0) ended_ = true;
    return filled_ > 0;
}

bool TextLineReader::atEnd() {
    if (position_ == filled_ && !fill()) return true;
    return data_[position_] == '\x1a';
}

std::string TextLineReader::readLine() {
    std::string line;
    for (;;) {
        if (position_ == filled_ && !fill()) return line;
        const char c = data_[position_++];
        // Dropping the rest of the block and setting ended_ makes each later read find the end.
        if (c == '\x1a') {
            ended_ = true;
            position_ = filled_;
            return line;
        }
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        line += c;
    }
}

}  // namespace qw
