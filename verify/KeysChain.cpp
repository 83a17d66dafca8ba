/*
 * Moves from one accepted key set to the next, each statement having to pass checkStatement()
 * against the set reached just before it.
 */
#include "verify/KeysChain.h"

namespace qw {

ChainWalk followKeys(const KeysVersion& from, std::uint64_t target, std::size_t budget,
                     const StatementFetch& fetch) {
    ChainWalk walk;
    walk.reached = from;
    // From version 3 with target 6 and budget 2, versions 4 and 5 are taken and the walk ends at 5
    // without being refused.
    while (walk.reached.version < target && walk.fetched < budget) {
        const std::uint64_t next = walk.reached.version + 1;
        ++walk.fetched;
        const std::optional<StatementFiles> files = fetch(next);
        if (!files) {
            walk.refused = true;
            walk.missing = true;
            walk.refusedVersion = next;
            return walk;
        }
        StatementVerdict verdict =
            checkStatement(walk.reached, files->statement, files->signatures);
        if (verdict.check != StatementCheck::Accepted) {
            walk.refused = true;
            walk.refusedVersion = next;
            walk.verdict = verdict;
            return walk;
        }
        walk.reached = verdict.keys;
    }
    return walk;
}

}  // namespace qw
