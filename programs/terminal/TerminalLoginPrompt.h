#pragma once

#include <memory>

#include "platform/Http.h"

namespace qw {

// Asks on /dev/tty: the user name, then the password without echo. Without a
// terminal (or at the end of its input) the prompt counts as cancelled.
std::shared_ptr<LoginPrompt> createTerminalLoginPrompt();

}  // namespace qw
