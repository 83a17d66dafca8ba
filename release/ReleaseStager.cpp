/*
 * Brings a release's entries under temporary names and gathers them in staged_ for the switch. A
 * plain file goes from the fetcher straight to stage(); an archive has its item names admitted and
 * reserved, then its items staged, then its download kept or removed. An archive that arrives
 * early takes the same path through bringEarly() and waits in early_ until its turn picks it up in
 * stageArchiveItems(). stagedAt_ holds positions in staged_, so whatever erases from one must
 * rebuild the other.
 */
#include "release/ReleaseStager.h"

#include <algorithm>
#include <optional>

#include "base/FileError.h"
#include "base/LocalNames.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "index/IndexReader.h"
#include "install/LocalFile.h"
#include "install/PassNames.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"
#include "release/StagedArchive.h"
#include "transfer/AheadTransfers.h"

namespace qw {
ReleaseStager::ReleaseStager(EntryFetcher& fetcher) : fetcher_(fetcher) {}

ReleaseStager::~ReleaseStager() {
    // Only what is still in early_ goes. An archive's turn takes its entry out of there, so the
    // files named in staged_ stay on the disk.
    for (const auto& [archive, early] : early_) removeStagedFiles(fetcher_.files(), early.items);
}

void ReleaseStager::bring(const IndexEntry& entry, const std::string& localSize,
                          const Sha256Digest* expected, Done done) {
    attemptWithKeptBytes(
        fetcher_, entry, [&](bool reuse) { return attempt(entry, localSize, expected, reuse); },
        done);
}

EntryAttempt ReleaseStager::attempt(const IndexEntry& entry, const std::string& localSize,
                                    const Sha256Digest* expected, bool reuse) {
    const std::string temp = fetcher_.names().temp(entry.localName);
    const bool archive = isArchive(entry.localName);
    // Checked as it arrived: the hash cache may take it once it has its name.
    std::optional<Sha256Digest> digest;
    // An archive's listed hash is that of the archive itself, not of its items, so it is not
    // passed on.
    if (expected && !archive) digest = *expected;

    fetcher_.createMissingFolders(entry.localName);
    if (keptStaged(entry, temp, expected)) {
        // Nothing was fetched, so there are no validators to hand on, and a failure to unpack
        // counts as Failed, not as spoilt cache bytes.
        if (archive) return stageArchiveItems(entry, temp, Validators(), false);
        stage({entry.localName, temp, localSize, false, digest});
        return {EntryAttempt::Kind::Brought, EntryFailure()};
    }
    const EntryFetcher::Fetched fetched = fetcher_.fetch(entry, localSize, expected, reuse);
    if (fetched.kind != EntryFetcher::Fetched::Kind::Ok) return fetched.stopped();
    if (archive) {
        return stageArchiveItems(entry, temp, fetched.report.validators,
                                 fetched.report.source == DownloadReport::Source::KeptCopy);
    }
    stage({entry.localName, temp, localSize, false, digest});
    return {EntryAttempt::Kind::Brought, EntryFailure()};
}

bool ReleaseStager::keptStaged(const IndexEntry& entry, const std::string& temp,
                               const Sha256Digest* expected) {
    // Without a listed hash a leftover cannot be told from a wrong file, so it is fetched anew.
    if (!expected || !fetcher_.files().attributes(temp)) return false;
    // One running ahead writes it now: its turn takes that download.
    if (AheadTransfers* queue = fetcher_.ahead(); queue && queue->holds(temp)) return false;
    const LocalState kept =
        inspectLocalFile(fetcher_.files(), temp, entry.expectedSize, expected, nullptr);
    return kept.sizeText == entry.expectedSize && !kept.contentDiffers;
}

void ReleaseStager::stage(StagedFile staged) {
    // staged_.size() is the position a new name is about to take. For a known name emplace changes
    // nothing and `at` leads to the old position, so a file staged again keeps its place in the
    // order.
    const auto [at, added] = stagedAt_.emplace(nameKey(staged.localName), staged_.size());
    if (added) {
        staged_.push_back(std::move(staged));
    } else {
        staged_[at->second] = std::move(staged);
    }
}

void ReleaseStager::current(const IndexEntry& entry) {
    if (isArchive(entry.localName)) {
        const auto early = early_.find(fileNameKey(fetcher_.names().temp(entry.localName)));
        if (early != early_.end()) {
            removeStagedFiles(fetcher_.files(), early->second.items);
            early_.erase(early);
        }
    }
    if (stagedAt_.empty()) return;
    const auto at = stagedAt_.find(nameKey(entry.localName));
    // Only an archive's item is dropped here; a listed file staged under this name stays.
    if (at == stagedAt_.end() || !staged_[at->second].item) return;
    // The file goes first, as its temporary name is known only from the record erased next.
    removeStagedFile(fetcher_.files(), staged_[at->second].temp);
    staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(at->second));
    stagedAt_.clear();
    // The records behind the erased one move up by one: with three staged and position 1 erased,
    // the one at 2 is now at 1. The map is therefore built again.
    for (std::size_t i = 0; i < staged_.size(); ++i)
        stagedAt_.emplace(nameKey(staged_[i].localName), i);
}

EntryAttempt ReleaseStager::stageArchiveItems(const IndexEntry& entry, const std::string& temp,
                                              const Validators& validators, bool fromKept) {
    FileSystem& files = fetcher_.files();
    std::vector<StagedFile> items;
    // Staged before its turn: the archive is the listed one (it matched the listed
    // hash either way), so its items are too.
    bool stagedEarly = false;
    const auto early = early_.find(fileNameKey(temp));
    if (early != early_.end()) {
        // An archive given up early leaves early_ too, but with stagedEarly false, so its items
        // are staged below.
        stagedEarly = early->second.staged;
        items = std::move(early->second.items);
        early_.erase(early);
    }
    // What it unpacks must fit beside what is staged already, or nothing is written:
    // the checked archive stays for a start with room.
    std::vector<std::string> itemNames;
    // For an archive staged early the directory is not read again: itemNames stays empty, and
    // admitItemNames() answers with the verdict bringEarly() had recorded.
    const std::uint64_t needed = stagedEarly ? 0 : stagedArchiveBytes(files, temp, &itemNames);
    if (EntryFailure refused = admitItemNames(temp, itemNames);
        refused.kind != EntryFailure::Kind::None)
        return {EntryAttempt::Kind::Failed, refused};
    // Has to come before stageItems(), so that no item is written to a name another file's
    // temporary copy holds.
    reserveItemNames(itemNames);
    const std::optional<std::uint64_t> free =
        needed ? files.freeSpace(std::string()) : std::nullopt;
    // When the free space is not known the staging goes ahead, and an archive that needs exactly
    // what is free still fits.
    if (free && needed > *free)
        return {EntryAttempt::Kind::Failed, {EntryFailure::Kind::NoSpace, needed, *free}};
    const UnpackResult unpacked = stagedEarly ? UnpackResult::Unpacked : stageItems(temp, items);
    if (unpacked != UnpackResult::Unpacked) {
        QW_TRACE("%s did not unpack\n", entry.localName.c_str());
        // An archive that opened is the listed one (it matched its hash): it waits for
        // the next start, which stages its items again (a full disk, a name in the way).
        if (fromKept || unpacked == UnpackResult::CannotOpen)
            removeQuietly(files, temp, "The downloaded archive");
        return {fromKept ? EntryAttempt::Kind::KeptBytesSpoilt : EntryAttempt::Kind::Failed,
                {EntryFailure::Kind::NotUnpacked}};
    }
    // Kept for the next start to revalidate instead of removed.
    DownloadCache* cache = fetcher_.cache();
    // With no cache, or one that does not keep the archive, the download is removed.
    const bool kept = cache && cache->keepArchive(entry.localName, entry.url, temp, validators);
    if (!kept) removeQuietly(files, temp, "The downloaded archive");
    // Items join staged_ only once the whole archive has unpacked, so a failed one adds none to
    // what the switch gets.
    for (StagedFile& item : items) stage(std::move(item));
    return {EntryAttempt::Kind::Brought, EntryFailure()};
}

UnpackResult ReleaseStager::stageItems(const std::string& temp, std::vector<StagedFile>& items) {
    // An item whose temporary name a file listed after the archive downloads to is left
    // to that file.
    AheadTransfers* queue = fetcher_.ahead();
    std::vector<std::string> taken;
    const UnpackResult unpacked = stageArchive(
        fetcher_.files(), fetcher_.names(), temp,
        [queue](const std::string& itemTemp) { return queue && queue->holds(itemTemp); }, items,
        taken);
    // Done even when the unpacking failed, since the earlier writer's files may be written over or
    // removed by then.
    for (const std::string& localName : taken) forgetEarlierWriter(localName, temp);
    return unpacked;
}

EntryFailure ReleaseStager::admitName(const std::string& localName) {
    // Every call counts, a repeated name too.
    if (!bounds_.count(localName)) return {EntryFailure::Kind::TooManyNames};
    const auto [known, added] = spelled_.emplace(fileNameKey(localName), localName);
    if (added || !fetcher_.files().foldsCase()) return EntryFailure();
    // Both names share the folded key here. "Data/a.pak" and "data/a.pak" still differ once case
    // is kept, so they are twins; the same name listed twice is equal both ways and passes.
    if (fileNameKey(known->second, false) == fileNameKey(localName, false)) return EntryFailure();
    EntryFailure twins{EntryFailure::Kind::CaseTwins};
    twins.twin = known->second;
    twins.otherTwin = localName;
    return twins;
}

EntryFailure ReleaseStager::admitListedNames(const std::vector<std::string>& localNames) {
    for (const std::string& name : localNames)
        if (EntryFailure refused = admitName(name); refused.kind != EntryFailure::Kind::None)
            return refused;
    return EntryFailure();
}

EntryFailure ReleaseStager::admitItemNames(const std::string& archiveTemp,
                                           const std::vector<std::string>& itemNames) {
    // The entry goes in as Kind::None and is then overwritten with the result. A second call for
    // the same archive finds it and returns the stored verdict, so its names are not counted
    // twice.
    const auto [known, added] = admittedArchives_.emplace(fileNameKey(archiveTemp), EntryFailure());
    if (!added) return known->second;
    for (const std::string& name : itemNames) {
        known->second = admitName(name);
        if (known->second.kind != EntryFailure::Kind::None) break;
    }
    return known->second;
}

std::string ReleaseStager::nameKey(const std::string& name) const {
    // Unlike the keys of early_ and spelled_, this one keeps case apart where the file system
    // does, so the two kinds must not be mixed.
    return fileNameKey(name, fetcher_.files().foldsCase());
}

void ReleaseStager::reserveItemNames(const std::vector<std::string>& itemNames) {
    PassNames& names = fetcher_.names();
    if (!names.reserve(itemNames)) return;
    // Downloads are dropped before the staged files move, and an item's local name is what is
    // looked up: it may be the very name a download is writing to.
    if (AheadTransfers* queue = fetcher_.ahead())
        for (const std::string& name : itemNames) queue->drop(name);
    FileSystem& files = fetcher_.files();
    const auto moveAside = [&](StagedFile& one) {
        // Asked after the reserve, so this is the name the file should have from now on; files
        // whose name did not change are skipped.
        const std::string now = names.temp(one.localName);
        if (fileNameKey(now) == fileNameKey(one.temp)) return;
        // A leftover at the new name would be in the way of the rename.
        removeStagedFile(files, now);
        try {
            files.rename(one.temp, now);
            // Set only after the rename worked, so the record names the place where the file
            // really is.
            one.temp = now;
        } catch (const FileError& error) {
            // The switch then meets an item's name taken and is taken back.
            QW_TRACE("%s keeps its staged name: %s\n", one.localName.c_str(), error.what());
        }
    };
    for (StagedFile& one : staged_) moveAside(one);
    // Items waiting in early_ are not in staged_ yet, so they need the same move.
    for (auto& [archive, early] : early_)
        for (StagedFile& item : early.items) moveAside(item);
}

void ReleaseStager::forgetEarlierWriter(const std::string& localName,
                                        const std::string& writerTemp) {
    // Only records are dropped here; no file is deleted.
    const std::string key = nameKey(localName);
    const auto at = stagedAt_.find(key);
    if (at != stagedAt_.end()) {
        staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(at->second));
        stagedAt_.clear();
        for (std::size_t i = 0; i < staged_.size(); ++i)
            stagedAt_.emplace(nameKey(staged_[i].localName), i);
    }
    const std::string writer = fileNameKey(writerTemp);
    for (auto& [archive, early] : early_) {
        // The archive's own items stay: during bringEarly() they are already in early_, and
        // without this check it would forget what it had just staged.
        if (archive == writer) continue;
        std::vector<StagedFile>& items = early.items;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [this, &key](const StagedFile& item) {
                                       return nameKey(item.localName) == key;
                                   }),
                    items.end());
    }
}

bool ReleaseStager::broughtEarly(const IndexEntry& entry) {
    const auto early = early_.find(fileNameKey(fetcher_.names().temp(entry.localName)));
    // An archive that was given up does not count as brought, even though it has an entry.
    return early != early_.end() && early->second.staged;
}

void ReleaseStager::startAhead(AheadTransfers& ahead, const IndexEntry& entry,
                               const std::string& localSize, const Sha256Digest* expected) {
    fetcher_.startAhead(ahead, entry, localSize, expected, isArchive(entry.localName));
}

// False asks for another try later: the download is not whole yet, or an earlier entry still has
// to write one of the names. True means there is nothing more to do ahead of the turn, whether the
// items were staged, given up or there is no queue.
bool ReleaseStager::bringEarly(const IndexEntry& entry,
                               const std::function<bool(const std::string&)>& writtenBefore) {
    AheadTransfers* queue = fetcher_.ahead();
    if (!queue) return true;
    const std::string temp = fetcher_.names().temp(entry.localName);
    const std::string key = fileNameKey(temp);
    auto found = early_.find(key);
    if (found == early_.end()) {
        if (!queue->holdsWhole(temp)) return false;
        found = early_.emplace(key, EarlyArchive()).first;
        // Read once, when the entry is made; later tries use the stored names and size.
        found->second.needed = stagedArchiveBytes(fetcher_.files(), temp, &found->second.itemNames);
    }
    // The reference holds through the calls below, as none of them adds to or erases from early_
    // itself.
    EarlyArchive& early = found->second;
    if (early.staged || early.givenUp) return true;
    // Past the bounds its turn fails the release.
    early.givenUp = admitItemNames(temp, early.itemNames).kind != EntryFailure::Kind::None;
    if (early.givenUp) return true;
    reserveItemNames(early.itemNames);
    // Tried again at the next turn, once that entry has had its own.
    for (const std::string& name : early.itemNames)
        if (writtenBefore(name)) return false;
    FileSystem& files = fetcher_.files();
    const std::optional<std::uint64_t> free =
        early.needed ? files.freeSpace(std::string()) : std::nullopt;
    early.givenUp = free && early.needed > *free;
    if (early.givenUp) return true;
    // Whatever a failed try left in early.items stays recorded, so the archive's turn, current()
    // or the destructor can deal with it.
    early.givenUp = stageItems(temp, early.items) != UnpackResult::Unpacked;
    if (early.givenUp) return true;
    early.staged = true;
    std::vector<std::string> paths;
    paths.reserve(early.items.size());
    for (const StagedFile& item : early.items) paths.push_back(item.temp);
    // Only a head start: the switch syncs every staged file again before its journal.
    files.syncFiles(paths);
    return true;
}

}  // namespace qw
