#pragma once

#include <cstdint>
#include <string>

namespace qw {

// The fields of one shell link file (.lnk), as text in UTF-8. Empty text leaves a
// field out of the file.
struct ShellLinkFields {
    std::string target;  // stored as the local base path, exactly as given
    std::string description;
    std::string workingFolder;
    std::string arguments;
    std::string iconPath;
    std::int32_t iconIndex = 0;
};

// The bytes of a Windows shell link file holding `fields`: the header, a LinkInfo
// with the target as its local base path (code-page and UTF-16 forms), and the
// string data in UTF-16. Any reader of the format reads every field back.
std::string encodeShellLink(const ShellLinkFields& fields);

// The number of UTF-16 units `utf8` takes (an invalid byte counts as one unit).
std::size_t utf16Length(const std::string& utf8);

}  // namespace qw
