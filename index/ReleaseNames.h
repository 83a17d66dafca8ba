#pragma once

#include <string>
#include <vector>

namespace qw::index {

// The local name the index lists for a release file: its path below the release
// folder, one part per folder and the file's own name last, joined by '\'.
std::string localNameOf(const std::vector<std::string>& parts);

// Why the release file at `parts` cannot go into the index, or "" when it can. Each
// part must pass the one name rule of base/LocalNames.h on its own (a '\' in a Linux
// file name would split it for the update run), and the joined name must be one the
// update run installs (index/IndexReader.h: isInstallableName); the text finishes the
// sentence "refusing NAME: ".
std::string releaseFileProblem(const std::vector<std::string>& parts);

}  // namespace qw::index
