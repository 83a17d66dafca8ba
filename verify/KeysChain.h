#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "verify/KeySet.h"
#include "verify/KeysStatement.h"

namespace qw {

// One start follows at most this many statements; a longer chain goes on at the next
// start, from the version recorded then.
constexpr std::size_t kMostStatementsPerStart = 32;

// A statement and its signatures as downloaded.
struct StatementFiles {
    std::string statement;
    std::string signatures;
};

// Fetches the files of version `version`; nothing when they could not be had.
using StatementFetch = std::function<std::optional<StatementFiles>(std::uint64_t version)>;

struct ChainWalk {
    // The newest version taken: `from` itself when none was.
    KeysVersion reached;
    // How many statements were fetched (each counts, taken or not).
    std::size_t fetched = 0;
    // The statement that stopped the walk, when one did: its version and why.
    bool refused = false;
    bool missing = false;  // (refused) its files could not be had
    std::uint64_t refusedVersion = 0;
    StatementVerdict verdict;
};

// Follows the chain from `from` one version at a time towards `target`, fetching at
// most `budget` statements. Each is checked against the version before it; the walk
// stops at the first that cannot be had or is refused, keeping the versions taken
// before it (they hold on their own).
ChainWalk followKeys(const KeysVersion& from, std::uint64_t target, std::size_t budget,
                     const StatementFetch& fetch);

}  // namespace qw
