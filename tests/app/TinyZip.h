#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qw::test {

// A zip archive of stored (uncompressed) items, built in memory so the same tests
// run where no zip tool exists. Items are (name as stored, bytes).
std::string makeStoredZip(const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace qw::test
