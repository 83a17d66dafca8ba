#pragma once

#include <termios.h>

namespace qw::term {

// A terminal's modes as they were before the program changed them.
struct SavedTerminal {
    int fd = -1;
    termios modes{};
};

}  // namespace qw::term
