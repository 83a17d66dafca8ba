#pragma once

#include <cstddef>

namespace qw {

// Bytes read in order from wherever they come from; the file layer's open files are
// one kind (platform/Files.h). The text line reader reads through this, so base
// needs no platform header.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes; 0 at the end. A failure is thrown (FileError for files).
    virtual std::size_t read(void* buffer, std::size_t size) = 0;
};

}  // namespace qw
