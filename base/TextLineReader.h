#pragma once

#include <cstddef>
#include <string>

namespace qw {

class File;

// Reads single-byte text line by line from an open file, forward only:
// - a line ends at LF, which is not part of it; one CR directly before the LF goes
//   with it, a CR anywhere else stays;
// - nothing is trimmed;
// - a byte 0x1A ends the text;
// - a last line without LF is read to the end of the file;
// - lines have no length limit;
// - a read at or past the end yields an empty line.
// A failing read of the file throws FileError.
class TextLineReader {
  public:
    explicit TextLineReader(File& file) : file_(file) {}

    std::string readLine();

  private:
    bool fill();

    File& file_;
    char buffer_[4096];
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
};

}  // namespace qw
