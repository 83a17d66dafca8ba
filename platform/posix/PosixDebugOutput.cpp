/*
 * Writes debug lines to stderr, adding no newline; NDEBUG builds discard them.
 */
#include <cstdio>

#include "base/DebugOutput.h"

namespace qw {

void writeDebugOutput(const std::string& line) {
#ifndef NDEBUG
    std::fputs(line.c_str(), stderr);
#else
    (void)line;
#endif
}

}  // namespace qw
