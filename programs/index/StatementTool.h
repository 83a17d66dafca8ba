#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qw::index {

// quellwind-index --keys-statement: what the command line gave.
struct StatementOptions {
    std::vector<std::string> keys;      // --key: the keys of the new version
    std::size_t threshold = 0;          // --threshold
    std::vector<std::string> previous;  // --previous: version 1, the first time only
    std::size_t previousThreshold = 0;  // --previous-threshold
    std::vector<std::string> signers;   // --sign: secret key files
    std::string dir;                    // -o: the keys folder
};

// Writes the next keys statement into the folder and its signatures beside it, after
// checking the folder's chain and that the signatures satisfy both the version before
// and the new one; otherwise writes nothing. Tells what it did or why not on standard
// error and returns the exit status (0, or 2).
int writeKeysStatement(const StatementOptions& options);

}  // namespace qw::index
