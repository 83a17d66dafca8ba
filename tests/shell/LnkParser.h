#pragma once

#include <cstdint>
#include <string>

namespace qw::test {

// What the tests' own reader of the shell-link format finds in a file. Text is
// returned in UTF-8.
struct ParsedLink {
    std::uint32_t flags = 0;
    std::int32_t iconIndex = 0;
    std::uint32_t showCommand = 0;
    std::string localBasePath;         // code-page form from the LinkInfo
    std::string localBasePathUnicode;  // UTF-16 form, when the LinkInfo has one
    std::string description, relativePath, workingFolder, arguments, iconLocation;
};

// Parses a whole file; false with `error` naming the first fault. Checks the header
// size and class id, every offset and count against the file, and that the file ends
// with the terminal block right after its last structure.
bool parseShellLink(const std::string& bytes, ParsedLink& out, std::string& error);

}  // namespace qw::test
