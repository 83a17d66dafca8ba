#pragma once

#include <cstddef>
#include <string>

// Whole writes on POSIX file descriptors, for the Linux file and shell layers.
namespace qw::posix {

// Writes all `size` bytes to `fd`, again after an interruption (EINTR). False when a
// write fails (errno tells why; a write that takes nothing counts as EIO). Calls only
// write(), so a signal handler may use it.
bool writeAll(int fd, const void* data, std::size_t size);
inline bool writeAll(int fd, const std::string& text) {
    return writeAll(fd, text.data(), text.size());
}

}  // namespace qw::posix
