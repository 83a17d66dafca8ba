#pragma once

#include <cstddef>
#include <string>

#include "base/ByteSource.h"

namespace qw {

// Reads single-byte text line by line from a byte source (an open file) or from text
// in memory, forward only:
// - a line ends at LF, which is not part of it; one CR directly before the LF goes
//   with it, a CR anywhere else stays;
// - nothing is trimmed;
// - a byte 0x1A ends the text;
// - a last line without LF is read to the end of the file;
// - lines have no length limit;
// - a read at or past the end yields an empty line.
// A failing read of the source throws what the source throws (FileError for a file).
class TextLineReader {
  public:
    explicit TextLineReader(ByteSource& source) : source_(&source), data_(buffer_) {}
    // Reads `text`, which must outlive the reader.
    explicit TextLineReader(const std::string& text) : data_(text.data()), filled_(text.size()) {}
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    std::string readLine();
    // True once the text has ended, so a further line would only be the empty line
    // read past the end.
    bool atEnd();

  private:
    bool fill();

    ByteSource* source_ = nullptr;
    const char* data_;
    char buffer_[4096];
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
};

}  // namespace qw
