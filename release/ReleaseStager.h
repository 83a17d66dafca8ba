#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "install/EntryFetcher.h"
#include "install/EntryHandler.h"
#include "release/ReleaseBounds.h"
#include "release/StagedFile.h"

namespace qw {

enum class UnpackResult;
struct Validators;

// Stages the out-of-date entries of a release (an index with a manifest, which lists
// every file of it): nothing the game reads changes. Each is only brought to its
// temporary name, checked against its hash, and left there for the release switch
// (ReleaseSwitch.h); a temporary file a failed start left that already has the listed
// size and hash is taken as it is. An archive has its items written under their
// temporary names (StagedArchive.h), once it is here: at its turn, or at an earlier one
// when its download ran ahead and arrived (bringEarly).
class ReleaseStager : public EntryHandler {
  public:
    // `fetcher` outlives the stager.
    explicit ReleaseStager(EntryFetcher& fetcher);
    // What was staged early for an archive whose turn did not take it goes.
    ~ReleaseStager() override;

    bool writesInPlace() const override { return false; }
    void bring(const IndexEntry& entry, const std::string& localSize, const Sha256Digest* expected,
               Done done) override;
    // A listed file found current after an archive's item of its name was staged: entry
    // by entry the listed file would have been fetched again over the item, so the
    // item's staged copy goes and the file stays as listed. An archive found current
    // drops what was staged of it early.
    void current(const IndexEntry& entry) override;
    // Staged, an archive's items can be written as soon as it is here: it comes first.
    void startAhead(AheadTransfers& ahead, const IndexEntry& entry, const std::string& localSize,
                    const Sha256Digest* expected) override;
    // Nothing is written when one of the archive's names is `writtenBefore`, when they
    // do not fit, or when an item fails: its turn then stages them as ever. They are
    // made durable at once, while the pass waits for the network anyway.
    bool bringEarly(
        const IndexEntry& entry,
        const std::function<bool(const std::string& localName)>& writtenBefore) override;
    bool broughtEarly(const IndexEntry& entry) override;
    // Staging puts nothing in place.
    bool pending(const std::string&) override { return false; }
    void settle(const std::string&) override {}
    void finish() override {}

    // Takes the names the release lists before anything is staged: why the release
    // cannot be installed (past the bounds, or case twins where the file system folds
    // case), or Kind::None.
    EntryFailure admitListedNames(const std::vector<std::string>& localNames);

    // What staging brought, in the order of the index and of each archive's items; a
    // name staged again replaces its earlier self.
    const std::vector<StagedFile>& staged() const { return staged_; }

  private:
    EntryAttempt attempt(const IndexEntry& entry, const std::string& localSize,
                         const Sha256Digest* expected, bool reuse);
    // Takes the entry as staged from what an earlier start left under `temp`.
    bool keptStaged(const IndexEntry& entry, const std::string& temp, const Sha256Digest* expected);
    void stage(StagedFile staged);
    // Stages the items of the archive downloaded to `temp`, then hands the download to
    // the cache or removes it. `fromKept`: the bytes came from the cache's copy, which
    // spoils the attempt when it does not unpack.
    EntryAttempt stageArchiveItems(const IndexEntry& entry, const std::string& temp,
                                   const Validators& validators, bool fromKept);
    // Stages the items of the archive at `temp`, at its turn or before it. What an
    // earlier writer of the same names staged is forgotten: the later writer in list
    // order wins, as one entry after another would end.
    UnpackResult stageItems(const std::string& temp, std::vector<StagedFile>& items);
    // Counts the names of the archive's items toward the release's bounds and looks for
    // case twins among all its names, once per archive: Kind::None when they may be
    // staged.
    EntryFailure admitItemNames(const std::string& archiveTemp,
                                const std::vector<std::string>& itemNames);
    // Takes one name of the release: a failure when it passes the bounds or is another
    // name's case twin.
    EntryFailure admitName(const std::string& localName);
    // The key a staged file is known by: as the file system tells names apart.
    std::string nameKey(const std::string& name) const;
    // Reserves the local names of an archive's items before any is staged (PassNames.h):
    // a staged file whose temporary name one of them is moves to its new one, and a
    // download running ahead into one is dropped (its turn fetches it under the new one).
    void reserveItemNames(const std::vector<std::string>& itemNames);
    // Forgets what a writer other than the archive at `writerTemp` staged under
    // `localName`, at its turn or early: that file was written over or removed.
    void forgetEarlierWriter(const std::string& localName, const std::string& writerTemp);

    EntryFetcher& fetcher_;
    std::vector<StagedFile> staged_;
    // Where each name is in staged_, by nameKey.
    std::map<std::string, std::size_t> stagedAt_;
    // Archives whose download arrived before their turn, by fileNameKey of their
    // temporary name: their items' names, read once, and the items once staged.
    struct EarlyArchive {
        std::vector<std::string> itemNames;
        std::uint64_t needed = 0;
        bool staged = false;
        bool givenUp = false;  // no room, or an item failed: its turn stages them
        std::vector<StagedFile> items;
    };
    std::map<std::string, EarlyArchive> early_;
    ReleaseBounds bounds_;
    // What each archive's items made of the release's names, by fileNameKey of its
    // temporary name: they are counted once.
    std::map<std::string, EntryFailure> admittedArchives_;
    // Every name of the release as written, by fileNameKey: two that share a key and
    // differ in case are twins.
    std::map<std::string, std::string> spelled_;
};

}  // namespace qw
