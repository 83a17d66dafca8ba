/*
 * Looks up or takes the measurement of an entry's local file; both public lookups run through one
 * routine and differ only in when they accept a kept result.
 */
#include "install/EntryStates.h"

#include "index/IndexReader.h"
#include "index/ListedHashes.h"
#include "platform/Files.h"
#include "verify/HashCache.h"

namespace qw {

EntryStates::EntryStates(FileSystem& files, const ListedHashes* listed, HashCache& hashes,
                         bool lasting)
    : files_(files), listed_(listed), hashes_(hashes), lasting_(lasting) {}

const EntryStates::State& EntryStates::atTurn(const IndexEntry& entry) {
    return measure(entry, true);
}

const EntryStates::State& EntryStates::ahead(const IndexEntry& entry) {
    return measure(entry, false);
}

void EntryStates::forget() {
    if (!lasting_) known_.clear();
}

// The returned reference points into `known_`: forget() may end it, and a later measurement of the
// same key overwrites it.
const EntryStates::State& EntryStates::measure(const IndexEntry& entry, bool turn) {
    std::string key = entry.localName;
    // The separator keeps name and size apart: "a1" with "2" and "a" with "12" would otherwise
    // share a key.
    key += '\n';
    key += entry.expectedSize;
    auto found = known_.find(key);
    // Measured ahead, then asked at its turn in a pass that is not `lasting`: this fails and the
    // file is inspected again.
    if (found != known_.end() && (found->second.atTurn || lasting_ || !turn)) {
        // Once set, the mark stays, so a later ahead() does not cost the turn another look.
        found->second.atTurn = found->second.atTurn || turn;
        return found->second.state;
    }
    if (turn && settle_) settle_(entry.localName);
    State state;
    if (listed_) state.expected = listed_->find(entry.localName);
    state.local = inspectLocalFile(files_, entry.localName, entry.expectedSize,
                                   state.expectedHash(), &hashes_);
    state.outOfDate = isOutOfDate(state.local.sizeText, entry) || state.local.contentDiffers;
    if (found == known_.end()) found = known_.emplace(std::move(key), Known()).first;
    found->second = {std::move(state), turn};
    return found->second.state;
}

}  // namespace qw
