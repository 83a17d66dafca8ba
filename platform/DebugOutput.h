#pragma once

#include <string>

namespace qw {

// Hands one finished trace line to the platform's debug output.
void writeDebugOutput(const std::string& line);

}  // namespace qw
