#pragma once

#include <string>

namespace qw {

// The URL of what is published at `path` relative to the index at `indexUrl`: in the
// index's folder (the URL up to the last '/' before any query or fragment).
std::string besideIndex(const std::string& indexUrl, const std::string& path);

}  // namespace qw
