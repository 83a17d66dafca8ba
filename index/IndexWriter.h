#pragma once

#include <string>
#include <vector>

#include "index/IndexReader.h"
#include "index/Manifest.h"

namespace qw {

// Where a release file is published: `baseUrl` (ending in '/') and the file's path
// below the release folder, each part percent-encoded except RFC 3986's unreserved
// characters, joined by '/'. Blanks, '#', '?' and bytes past ASCII in a file name thus
// reach every HTTP client as the same request.
std::string releaseFileUrl(const std::string& baseUrl, const std::vector<std::string>& parts);

// A whole index: the header, the three lines of each entry, the empty line where every
// reader of the list stops (older programs read no further), then the manifest.
std::string indexText(const std::vector<IndexEntry>& entries, const Manifest& manifest);

}  // namespace qw
