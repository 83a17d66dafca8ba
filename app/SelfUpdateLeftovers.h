#pragma once

#include <string>

namespace qw {

class FileSystem;

// A start that updates the running program itself can only move the old program
// aside: it is still running, so it cannot be deleted and stays under its backup
// name. The next start, a new program by then, removes those. They are the names the
// put-aside gives the program's own file: its name (letter case aside, as Windows
// matches names), ".", the old size's digits (none when it could not be measured),
// ".bak", and any number of further ".bak".
bool isSelfUpdateLeftover(const std::string& name, const std::string& programName);

// Removes the leftovers of `programName` in the current folder that can be deleted;
// the others stay, as every backup that cannot be deleted does.
void removeSelfUpdateLeftovers(FileSystem& files, const std::string& programName);

}  // namespace qw
