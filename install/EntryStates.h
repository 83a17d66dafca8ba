#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "install/LocalFile.h"
#include "platform/Sha256.h"

namespace qw {

class FileSystem;
class HashCache;
class ListedHashes;
struct IndexEntry;

// The one out-of-date test of a pass: an entry is out of date when its local file's
// size text is not the listed one, or, where the manifest lists its hash, when that
// file's content differs. What it measured is kept until the pass writes a name the
// game reads (forget()), so a name the index lists many times costs one look.
//
// An entry's turn measures it again unless a turn measured it since the last write:
// what was measured ahead of the turn (to start its download early) may have changed
// meanwhile. A pass that writes no name the game reads before it ends (a staged
// release) is `lasting`: whatever it measured, ahead or not, holds for the whole pass.
class EntryStates {
  public:
    struct State {
        LocalState local;
        // The hash the manifest lists for the entry.
        std::optional<Sha256Digest> expected;
        bool outOfDate = false;

        const Sha256Digest* expectedHash() const { return expected ? &*expected : nullptr; }
    };

    // `listed`: the manifest's hashes, none where the index has no valid manifest.
    EntryStates(FileSystem& files, const ListedHashes* listed, HashCache& hashes, bool lasting);

    // Told before a name is measured at its turn: it must first have its place, when the
    // pass is still putting it there.
    void setSettle(std::function<void(const std::string& localName)> settle) {
        settle_ = std::move(settle);
    }

    // The entry at its turn.
    const State& atTurn(const IndexEntry& entry);
    // The entry ahead of its turn (run-ahead, the space a release needs).
    const State& ahead(const IndexEntry& entry);
    // The pass wrote names the game reads: nothing measured holds any more.
    void forget();

  private:
    struct Known {
        State state;
        bool atTurn = false;
    };
    const State& measure(const IndexEntry& entry, bool turn);

    FileSystem& files_;
    const ListedHashes* listed_;
    HashCache& hashes_;
    const bool lasting_;
    std::function<void(const std::string&)> settle_;
    // By local name and listed size: an index may list one name with several sizes.
    std::map<std::string, Known, std::less<>> known_;
};

}  // namespace qw
