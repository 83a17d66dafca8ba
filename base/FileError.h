#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qw {

// The operating system's error code: GetLastError() on Windows, errno on Linux.
using OsError = std::uint32_t;

// The one exception of the program: a file step (rename, delete, write, read) that
// failed, with the operating system's error code.
class FileError : public std::runtime_error {
  public:
    FileError(OsError code, const std::string& operation, const std::string& path)
        : std::runtime_error(operation + " '" + path + "' failed, error " + std::to_string(code)),
          code_(code) {}

    OsError code() const { return code_; }

  private:
    OsError code_;
};

}  // namespace qw
