#include <windows.h>

#include "base/DebugOutput.h"
#include "platform/win32/WideText.h"

namespace qw {

// Trace lines name files in UTF-8, as the program holds them.
void writeDebugOutput(const std::string& line) { OutputDebugStringW(win32::toWide(line).c_str()); }

}  // namespace qw
