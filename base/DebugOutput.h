#pragma once

#include <string>

namespace qw {

// Hands one finished trace line to the platform's debug output. Declared here, where
// the traces need it, and defined by the platform layer (platform/*/XDebugOutput.cpp),
// as the string table's loadString is: base stands on no platform header.
void writeDebugOutput(const std::string& line);

}  // namespace qw
