#pragma once

#include <cstddef>
#include <string>

// Whole writes and line reads on POSIX file descriptors, for the Linux file, shell and
// login layers and the terminal program.
namespace qw::posix {

// Writes all `size` bytes to `fd`, again after an interruption (EINTR). False when a
// write fails (errno tells why; a write that takes nothing counts as EIO). Calls only
// write(), so a signal handler may use it.
bool writeAll(int fd, const void* data, std::size_t size);
inline bool writeAll(int fd, const std::string& text) {
    return writeAll(fd, text.data(), text.size());
}

enum class LineRead {
    Line,          // a line ended by '\n'
    Unterminated,  // the input ended (or failed) after some bytes and before a '\n'
    Nothing,       // the input ended (or failed) before any byte
};

// One line from `fd` without its '\n', read byte by byte so that nothing after it is
// taken from the descriptor; again after an interruption. Nothing else is dropped:
// a '\r' stays in the line.
LineRead readLine(int fd, std::string& line);

}  // namespace qw::posix
