#pragma once

#include <cstddef>
#include <string>

namespace qw::term {

// Writes all `size` bytes to `fd`, again after an interruption, and lets an error go:
// a closed terminal or pipe has nobody left to tell. Calls only write(), so the signal
// handler may use it too.
void writeAll(int fd, const char* data, std::size_t size);
inline void writeAll(int fd, const std::string& text) { writeAll(fd, text.data(), text.size()); }

// A message for the user on standard error, "Quellwind: <text>".
void printError(const std::string& text);

}  // namespace qw::term
