#include "programs/terminal/Output.h"

#include <unistd.h>

namespace qw::term {

void printError(const std::string& text) { writeAll(STDERR_FILENO, "Quellwind: " + text + "\n"); }

}  // namespace qw::term
