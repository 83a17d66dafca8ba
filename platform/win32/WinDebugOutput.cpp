#include <windows.h>

#include "base/DebugOutput.h"

namespace qw {

void writeDebugOutput(const std::string& line) { OutputDebugStringA(line.c_str()); }

}  // namespace qw
