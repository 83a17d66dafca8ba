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

// Reads `linkPath` back, its paths and texts in UTF-8: through IShellLinkW/IPersistFile
// on Windows, through the tests' own parser of the format on Linux. False with `error`
// set when it cannot.
bool readLink(const std::string& linkPath, LinkReadBack& out, std::string& error);

// The target as the platform's link object keeps it: Windows' shell link makes the
// path full (".." taken out) when it is set; the Linux writer keeps it as given.
std::string storedTarget(const std::string& target);

}  // namespace qw::test
