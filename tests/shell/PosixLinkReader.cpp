/*
 * Reads a link file back through the tests' own parser and hands its fields over in the form the
 * link tests compare.
 */
#include "tests/shell/LinkReader.h"
#include "tests/shell/LnkParser.h"
#include "tests/support/TestFiles.h"

namespace qw::test {

bool readLink(const std::string& linkPath, LinkReadBack& out, std::string& error) {
    if (!fileExists(linkPath)) {
        error = "no file " + linkPath;
        return false;
    }
    ParsedLink link;
    if (!parseShellLink(readFile(linkPath), link, error)) return false;
    // Both forms must agree because only the code-page one is passed on; a difference in the other
    // would otherwise go unnoticed.
    if (link.localBasePathUnicode != link.localBasePath) {
        error = "the two forms of the local base path differ";
        return false;
    }
    out.path = link.localBasePath;
    out.arguments = link.arguments;
    out.workingFolder = link.workingFolder;
    out.description = link.description;
    out.iconPath = link.iconLocation;
    out.iconIndex = link.iconIndex;
    return true;
}

// The path reads back exactly as written, ".." included, so the expected target needs no
// conversion.
std::string storedTarget(const std::string& target) { return target; }

}  // namespace qw::test
