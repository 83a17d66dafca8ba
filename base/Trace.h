#pragma once

#include <functional>
#include <string>

// Developer traces: one line each, tagged with the source file and line. They go to
// the debugger output on Windows and to standard error in Linux debug builds;
// nothing in the program depends on them.
#define QW_TRACE(...) ::qw::trace(__FILE__, __LINE__, __VA_ARGS__)

namespace qw {

void trace(const char* file, int line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Tests watch traces through a sink: it receives the source tag (the file name
// without folder and extension, "Shortcut"), the line number and the formatted text.
using TraceSink = std::function<void(const std::string& tag, int line, const std::string& text)>;

// Installs `sink` (an empty one restores the platform output); returns the previous.
TraceSink setTraceSink(TraceSink sink);

}  // namespace qw
