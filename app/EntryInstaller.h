#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PassNames.h"
#include "app/StagedFile.h"
#include "download/Downloader.h"
#include "index/Manifest.h"
#include "platform/Sha256.h"

namespace qw {

class AheadQueue;
class BackgroundPlacer;
enum class UnpackResult;
struct IndexEntry;
struct UpdateServices;

// An entry whose local name contains the lower-case text ".zip" anywhere is unpacked
// instead of installed ("Manual.ZIP" is a plain file).
inline bool isArchive(const std::string& localName) {
    return localName.find(".zip") != std::string::npos;
}

// Brings out-of-date entries up to date, one at a time in the order given: make the
// folders of its local name that are missing, download under its temporary name
// (PassNames.h: no name the index lists), then either put
// the download in the current version's place (FilePlacement.h: the old version is
// deleted only once the new one has the name), or unpack the archive and remove it.
// The local name must have passed the safe-name rule. Rename and delete failures are
// swallowed; nothing is shown.
//
// A plain file is put in place on a thread of its own while the next entry downloads
// (BackgroundPlacer.h); an archive waits for the files before it to be in place.
//
// Staging (an index with a manifest, which lists every file of the release): nothing
// the game reads changes. Each out-of-date entry is only brought to its temporary
// name, checked against its hash, and left there for the release switch
// (ReleaseSwitch.h); a temporary file a failed start left that already has the listed
// size and hash is taken as it is.
class EntryInstaller {
  public:
    using Staged = StagedFile;
    // Why the last entry failed; for NoSpace, what staging it needed and what was free.
    struct Failure {
        enum class Kind { None, NotDownloaded, Mismatch, NotUnpacked, NoSpace };
        Kind kind = Kind::None;
        std::uint64_t needed = 0;
        std::uint64_t free = 0;
    };

    // Told whether the entry was brought up to date, on the calling thread: false when
    // the download failed or was cancelled, a plain file's new version could not take
    // its name, or an archive could not be opened or one of its items failed.
    using Done = std::function<void(bool installed)>;

    // `names` gives the temporary and backup names; it outlives the installer.
    EntryInstaller(UpdateServices& services, PassNames& names);
    ~EntryInstaller();

    // `localSize` is the size text measured for the entry. With `expected` given, the
    // download is checked against that SHA-256 as it arrives; a file that does not
    // match is removed before it is put in place or unpacked, the current file stays,
    // and the player is told.
    void install(const IndexEntry& entry, const std::string& localSize,
                 const Sha256Digest* expected, Done done);
    // The index's mirrors: each download may also come from them, in their order.
    void setMirrors(std::vector<Manifest::Mirror> mirrors) { mirrors_ = std::move(mirrors); }
    // The index's block maps by local name, and the URL of the index they were listed
    // in: an entry with a map and a listed hash is first brought by a delta update.
    void setBlockMaps(std::map<std::string, Manifest::BlockMapRef> maps, std::string indexUrl) {
        blockMaps_ = std::move(maps);
        indexUrl_ = std::move(indexUrl);
    }
    // The entry's download may start now, in the background, as its install() will ask
    // for it: install() takes the plan `queue` holds for it rather than making another.
    void startAhead(AheadQueue& queue, const IndexEntry& entry, const std::string& localSize,
                    const Sha256Digest* expected);
    // Staging: stages the items of the archive `entry` before its turn, once its
    // download ran ahead and arrived whole, so its turn only takes them (the last entry
    // of a release is often an archive: its items no longer wait for the last byte).
    // Nothing is written when one of their local names is `writtenBefore` (an entry
    // listed before the archive and still to be installed writes that name, and must
    // lose it to the item), when they do not fit, or when an item fails: its turn then
    // stages them as ever. They are made durable at once, while the pass waits for the
    // network anyway. True once nothing is left to try before its turn (staged, or given
    // up); false to be asked again at the next turn.
    bool stageArchiveEarly(const IndexEntry& entry,
                           const std::function<bool(const std::string& localName)>& writtenBefore);
    // The archive `entry` will not be installed: what was staged of it early goes.
    void dropEarlyItems(const IndexEntry& entry);
    // Whether `localName` still waits to be put in place.
    bool pending(const std::string& localName);
    // Waits until `localName`, when it is being installed, has its place: a name the
    // index lists twice is measured again only after that.
    void settle(const std::string& localName);
    // Waits until every entry is finished and told.
    void finish();

    void setStaging(bool staging) { staging_ = staging; }
    // What staging brought, in the order of the index and of each archive's items; a
    // name staged again replaces its earlier self.
    const std::vector<Staged>& staged() const { return staged_; }
    // An entry found current after an archive's item of its name was staged: entry by
    // entry the listed file would have been fetched again over the item, so the item's
    // staged copy goes and the file stays as listed.
    void dropStagedItem(const std::string& localName);
    const Failure& lastFailure() const { return lastFailure_; }

  private:
    // The download of the entry into its temporary name, with what the cache kept of it
    // and the delta update it tries first where `reuse` allows; nothing when the entry
    // cannot be fetched as listed.
    std::optional<FetchPlan> planFor(const IndexEntry& entry, const std::string& localSize,
                                     const Sha256Digest* expected, bool reuse);
    // Downloads the entry (its plan started ahead, or a new one) and keeps the cache's
    // records of it.
    DownloadResult fetch(const IndexEntry& entry, const std::string& localSize,
                         const Sha256Digest* expected, bool reuse, DownloadReport& report);
    std::optional<bool> installOnce(const IndexEntry& entry, const std::string& localSize,
                                    const Sha256Digest* expected, bool reuse, bool& retryPlain,
                                    const Done& done);

    // Takes the entry as staged from what an earlier start left under `temp`.
    bool keptStaged(const IndexEntry& entry, const std::string& temp, const Sha256Digest* expected);
    void stage(Staged staged);
    // Stages the items of the archive downloaded to `temp` (an archive the index lists
    // unpacks nothing before the switch), then hands the download to the cache or
    // removes it. `fromKept`: the bytes came from the cache's copy, which is let go and
    // fetched again (`retryPlain`) when it does not unpack.
    bool stageArchiveItems(const IndexEntry& entry, const std::string& temp,
                           const Validators& validators, bool fromKept, bool& retryPlain);
    // Stages the items of the archive at `temp` (ArchiveUnpacker.h), at its turn or
    // before it.
    UnpackResult stageItems(const std::string& temp, std::vector<Staged>& items);

    UpdateServices& services_;
    PassNames& names_;
    std::unique_ptr<BackgroundPlacer> placer_;
    std::vector<Manifest::Mirror> mirrors_;
    std::map<std::string, Manifest::BlockMapRef> blockMaps_;
    std::string indexUrl_;
    bool staging_ = false;
    std::vector<Staged> staged_;
    // Where each name is in staged_, by fileNameKey.
    std::map<std::string, std::size_t> stagedAt_;
    // Archives whose download arrived before their turn, by fileNameKey of their
    // temporary name: their items' names, read once, and the items once staged.
    struct EarlyArchive {
        std::vector<std::string> itemNames;
        std::uint64_t needed = 0;
        bool staged = false;
        bool givenUp = false;  // no room, or an item failed: its turn stages them
        std::vector<Staged> items;
    };
    std::map<std::string, EarlyArchive> early_;
    Failure lastFailure_;
};

}  // namespace qw
