#pragma once

#include <string>

// Reading the answers the terminal program asks for, one line at a time.
namespace qw::term {

enum class LineRead {
    Line,          // a line ended by '\n'
    Unterminated,  // the input ended (or failed) after some bytes and before a '\n'
    Nothing,       // the input ended (or failed) before any byte
};

// One line from `fd` without its '\n', read byte by byte so that nothing after it is
// taken from the descriptor; again after an interruption. Nothing else is dropped:
// a '\r' stays in the line.
LineRead readLine(int fd, std::string& line);

}  // namespace qw::term
