#include <windows.h>

#include "platform/DebugOutput.h"

namespace qw {

void writeDebugOutput(const std::string& line) { OutputDebugStringA(line.c_str()); }

}  // namespace qw
