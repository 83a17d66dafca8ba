#pragma once

#include <string>

namespace qw::test {

// The fields of a link file as the platform's own reader gives them back.
struct LinkReadBack {
    std::string path;
    std::string arguments;
    std::string workingFolder;
    std::string description;
    std::string iconPath;
    int iconIndex = 0;
};

// Reads `linkPath` back: through IShellLinkA/IPersistFile on Windows, through the
// tests' own parser of the format on Linux. False with `error` set when it cannot.
bool readLink(const std::string& linkPath, LinkReadBack& out, std::string& error);

}  // namespace qw::test
