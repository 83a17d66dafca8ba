#include "app/EntryInstaller.h"

#include <cstdint>
#include <optional>

#include "app/ArchiveUnpacker.h"
#include "app/BackgroundPlacer.h"
#include "app/DeltaBase.h"
#include "app/FilePlacement.h"
#include "app/LocalFile.h"
#include "app/UpdateServices.h"
#include "base/FileError.h"
#include "base/LocalNames.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "download/AheadQueue.h"
#include "index/IndexReader.h"
#include "platform/Files.h"

namespace qw {
namespace {

// A release may bring files in folders the player does not have yet: the folders of
// the local name are made one level at a time below the working folder (the name is
// relative and was checked before the entry came here). A level that cannot be made
// ends the walk; the download then cannot create its target and reports it as usual.
void createMissingFolders(FileSystem& files, const std::string& localName) {
    for (std::size_t end = 1; end < localName.size(); ++end) {
        if (!isPathSeparator(localName[end]) || isPathSeparator(localName[end - 1])) continue;
        const std::string folder = localName.substr(0, end);
        const std::optional<std::uint32_t> attributes = files.attributes(folder);
        if (attributes && (*attributes & kAttrDirectory)) continue;
        if (attributes || !files.createFolder(folder)) {
            QW_TRACE("Cannot create the folder %s for %s\n", folder.c_str(), localName.c_str());
            return;
        }
    }
}

void removeDownloadedArchive(FileSystem& files, const std::string& temp) {
    try {
        files.remove(temp);
    } catch (const FileError& error) {
        QW_TRACE("Failed to remove the downloaded archive: %s\n", error.what());
    }
}

}  // namespace

// One installation of the entry, with what the cache kept where `reuse` allows.
// `retryPlain` is set when kept bytes spoilt it: a kept archive copy that did not
// unpack (gone bad on disk), or kept bytes that do not make the file the manifest
// lists (the server changed it without changing its validators). The cache must not
// fail an entry, so those are fetched again from the server alone.
// Nothing when a plain file was queued to be put in place; `done` then tells.
std::optional<bool> EntryInstaller::installOnce(const IndexEntry& entry,
                                                const std::string& localSize,
                                                const Sha256Digest* expected, bool reuse,
                                                bool& retryPlain, const Done& done) {
    UpdateServices& services = services_;
    FileSystem& files = services.files;
    const std::string temp = names_.temp(entry.localName);
    std::vector<std::string> backups = names_.backups(entry.localName, localSize);
    const bool archive = isArchive(entry.localName);
    retryPlain = false;

    createMissingFolders(files, entry.localName);
    if (staging_ && keptStaged(entry, temp, expected)) {
        if (archive) return stageArchiveItems(entry, temp, Validators(), false, retryPlain);
        stage({entry.localName, temp, localSize, false});
        return true;
    }
    DownloadReport report;
    switch (fetch(entry, localSize, expected, reuse, report)) {
        case DownloadResult::Ok:
            break;
        case DownloadResult::Mismatch:
            if (report.source != DownloadReport::Source::Server) {
                QW_TRACE("Kept bytes of %s do not make the listed file\n", entry.url.c_str());
                retryPlain = true;
                return false;
            }
            QW_TRACE("Download of %s does not match its SHA-256\n", entry.url.c_str());
            lastFailure_.kind = Failure::Kind::Mismatch;
            if (services.showError)
                services.showError(loadFormatted(IDS_FILE_MISMATCH, {entry.localName}));
            return false;
        case DownloadResult::Cancel:
            QW_TRACE("Download of %s failed or was cancelled\n", entry.url.c_str());
            lastFailure_.kind = Failure::Kind::NotDownloaded;
            return false;
    }

    if (staging_ && archive) {
        return stageArchiveItems(entry, temp, report.validators,
                                 report.source == DownloadReport::Source::KeptCopy, retryPlain);
    }
    if (staging_) {
        stage({entry.localName, temp, localSize, false});
        return true;
    }

    if (!archive) {
        placer_->place(entry.localName, temp, std::move(backups), done);
        return std::nullopt;
    }

    // The loop normally runs once; a leftover writable backup name keeps it going, and
    // the later attempts find the download already removed.
    bool archiveOpened = false;
    bool archiveItemFailed = false;
    bool keepTrying = true;
    for (int attempt = 1; keepTrying && attempt < kAttemptLimit; ++attempt) {
        keepTrying = !backups.empty() && takenByWritableFile(files, backups.front());
        const UnpackResult unpacked = unpackArchive(files, temp);
        switch (unpacked) {
            case UnpackResult::Unpacked:
                archiveOpened = true;
                break;
            case UnpackResult::ItemFailed:
                archiveOpened = true;
                archiveItemFailed = true;
                break;
            case UnpackResult::CannotOpen:
                break;
        }
        // Kept for the next start to revalidate instead of removed; only a copy
        // that unpacked whole.
        const bool kept =
            services.cache && unpacked == UnpackResult::Unpacked &&
            services.cache->keepArchive(entry.localName, entry.url, temp, report.validators);
        if (!kept) removeDownloadedArchive(files, temp);
    }

    // The download is normally gone by now, so this rename is expected to fail (when
    // removing it failed, the archive itself takes the name); what counts is the
    // unpacking.
    try {
        files.rename(temp, entry.localName);
    } catch (const FileError& error) {
        QW_TRACE("Final rename of %s: %s\n", temp.c_str(), error.what());
    }
    const bool whole = archiveOpened && !archiveItemFailed;
    retryPlain = !whole && report.source == DownloadReport::Source::KeptCopy;
    return whole;
}

bool EntryInstaller::keptStaged(const IndexEntry& entry, const std::string& temp,
                                const Sha256Digest* expected) {
    if (!expected || !services_.files.attributes(temp)) return false;
    // One running ahead writes it now: its turn takes that download.
    if (AheadQueue* queue = services_.downloader.ahead(); queue && queue->holds(temp)) return false;
    const LocalState kept =
        inspectLocalFile(services_.files, temp, entry.expectedSize, expected, nullptr);
    return kept.sizeText == entry.expectedSize && !kept.contentDiffers;
}

void EntryInstaller::stage(Staged staged) {
    const auto [at, added] = stagedAt_.emplace(fileNameKey(staged.localName), staged_.size());
    if (added) {
        staged_.push_back(std::move(staged));
    } else {
        staged_[at->second] = std::move(staged);
    }
}

void EntryInstaller::dropStagedItem(const std::string& localName) {
    if (stagedAt_.empty()) return;
    const auto at = stagedAt_.find(fileNameKey(localName));
    if (at == stagedAt_.end() || !staged_[at->second].item) return;
    removeStagedFile(services_.files, staged_[at->second].temp);
    staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(at->second));
    stagedAt_.clear();
    for (std::size_t i = 0; i < staged_.size(); ++i)
        stagedAt_.emplace(fileNameKey(staged_[i].localName), i);
}

bool EntryInstaller::stageArchiveItems(const IndexEntry& entry, const std::string& temp,
                                       const Validators& validators, bool fromKept,
                                       bool& retryPlain) {
    FileSystem& files = services_.files;
    std::vector<StagedFile> items;
    // Staged before its turn: the archive is the listed one (it matched the listed
    // hash either way), so its items are too.
    bool stagedEarly = false;
    const auto early = early_.find(fileNameKey(temp));
    if (early != early_.end()) {
        stagedEarly = early->second.staged;
        items = std::move(early->second.items);
        early_.erase(early);
    }
    // What it unpacks must fit beside what is staged already, or nothing is written:
    // the checked archive stays for a start with room.
    const std::uint64_t needed = stagedEarly ? 0 : stagedArchiveBytes(files, temp);
    const std::optional<std::uint64_t> free =
        needed ? files.freeSpace(std::string()) : std::nullopt;
    if (free && needed > *free) {
        lastFailure_ = {Failure::Kind::NoSpace, needed, *free};
        return false;
    }
    const UnpackResult unpacked = stagedEarly ? UnpackResult::Unpacked : stageItems(temp, items);
    if (unpacked != UnpackResult::Unpacked) {
        QW_TRACE("%s did not unpack\n", entry.localName.c_str());
        lastFailure_.kind = Failure::Kind::NotUnpacked;
        retryPlain = fromKept;
        // An archive that opened is the listed one (it matched its hash): it waits for
        // the next start, which stages its items again (a full disk, a name in the way).
        if (fromKept || unpacked == UnpackResult::CannotOpen) removeDownloadedArchive(files, temp);
        return false;
    }
    // Kept for the next start to revalidate instead of removed.
    const bool kept = services_.cache &&
                      services_.cache->keepArchive(entry.localName, entry.url, temp, validators);
    if (!kept) removeDownloadedArchive(files, temp);
    for (StagedFile& item : items) stage(std::move(item));
    return true;
}

EntryInstaller::EntryInstaller(UpdateServices& services, PassNames& names)
    : services_(services),
      names_(names),
      placer_(std::make_unique<BackgroundPlacer>(services.files)) {}

EntryInstaller::~EntryInstaller() {
    // Staged early for an archive whose turn did not take them.
    for (const auto& [archive, early] : early_) removeStagedFiles(services_.files, early.items);
}

UnpackResult EntryInstaller::stageItems(const std::string& temp, std::vector<Staged>& items) {
    // An item whose temporary name a file listed after the archive downloads to is left
    // to that file.
    AheadQueue* queue = services_.downloader.ahead();
    return stageArchive(
        services_.files, names_, temp,
        [queue](const std::string& itemTemp) { return queue && queue->holds(itemTemp); }, items);
}

bool EntryInstaller::stageArchiveEarly(
    const IndexEntry& entry, const std::function<bool(const std::string&)>& writtenBefore) {
    AheadQueue* queue = services_.downloader.ahead();
    if (!staging_ || !queue) return true;
    const std::string temp = names_.temp(entry.localName);
    const std::string key = fileNameKey(temp);
    auto found = early_.find(key);
    if (found == early_.end()) {
        if (!queue->holdsWhole(temp)) return false;
        found = early_.emplace(key, EarlyArchive()).first;
        found->second.needed = stagedArchiveBytes(services_.files, temp, &found->second.itemNames);
    }
    EarlyArchive& early = found->second;
    if (early.staged || early.givenUp) return true;
    // Tried again at the next turn, once that entry has had its own.
    for (const std::string& name : early.itemNames)
        if (writtenBefore(name)) return false;
    FileSystem& files = services_.files;
    const std::optional<std::uint64_t> free =
        early.needed ? files.freeSpace(std::string()) : std::nullopt;
    early.givenUp = free && early.needed > *free;
    if (early.givenUp) return true;
    early.givenUp = stageItems(temp, early.items) != UnpackResult::Unpacked;
    if (early.givenUp) return true;
    early.staged = true;
    std::vector<std::string> paths;
    paths.reserve(early.items.size());
    for (const Staged& item : early.items) paths.push_back(item.temp);
    // Only a head start: the switch syncs every staged file again before its journal.
    files.syncFiles(paths);
    return true;
}

void EntryInstaller::dropEarlyItems(const IndexEntry& entry) {
    const auto early = early_.find(fileNameKey(names_.temp(entry.localName)));
    if (early == early_.end()) return;
    removeStagedFiles(services_.files, early->second.items);
    early_.erase(early);
}

void EntryInstaller::install(const IndexEntry& entry, const std::string& localSize,
                             const Sha256Digest* expected, Done done) {
    // An archive may hold files the index lists too: they are in place before it
    // unpacks, as when entries went strictly one after another.
    if (isArchive(entry.localName)) {
        placer_->drain();
    } else {
        placer_->collect();
    }
    lastFailure_ = Failure();
    bool retryPlain = false;
    std::optional<bool> installed = installOnce(entry, localSize, expected, true, retryPlain, done);
    if (retryPlain) {
        QW_TRACE("Kept bytes spoilt %s; fetching it from the server alone\n",
                 entry.localName.c_str());
        services_.cache->dropArchive(entry.localName);
        services_.cache->dropPartial(entry.url);
        installed = installOnce(entry, localSize, expected, false, retryPlain, done);
    }
    if (installed) done(*installed);
}

std::optional<FetchPlan> EntryInstaller::planFor(const IndexEntry& entry,
                                                 const std::string& localSize,
                                                 const Sha256Digest* expected, bool reuse) {
    DownloadCache* cache = services_.cache;
    const bool archive = isArchive(entry.localName);
    FetchPlan plan;
    plan.url = entry.url;
    plan.targetPath = names_.temp(entry.localName);
    // A connection lost mid-file goes on at once rather than at the next start.
    plan.resumesNow = 2;
    plan.alternatives = mirrorUrls(mirrors_, entry.url);
    if (expected) {
        // A listed hash holds for the listed size alone: no other length is taken in.
        const std::optional<std::uint64_t> size = listedSize(entry);
        if (!size) {
            QW_TRACE("The listed size of %s is no number\n", entry.localName.c_str());
            return std::nullopt;
        }
        plan.expected = *expected;
        plan.sizeLimit = *size;
        plan.exactSize = true;
        const auto map = blockMaps_.find(entry.localName);
        if (reuse && map != blockMaps_.end())
            plan.delta = deltaSourceFor(services_.files, cache, entry, archive, localSize,
                                        *expected, map->second, indexUrl_);
    }
    // What the cache kept of the file where `reuse` allows: the copy of an archive to
    // revalidate, the bytes of a download that broke off to resume. A broken download
    // leaves its bytes to the cache either way.
    if (cache) {
        if (reuse) {
            if (archive) plan.keptCopy = cache->archiveCopy(entry.localName, entry.url);
            plan.keptPartial = cache->partial(entry.url);
        }
        plan.partialSlot = cache->partialSlot(entry.url);
    }
    return plan;
}

DownloadResult EntryInstaller::fetch(const IndexEntry& entry, const std::string& localSize,
                                     const Sha256Digest* expected, bool reuse,
                                     DownloadReport& report) {
    AheadQueue* queue = services_.downloader.ahead();
    const std::string temp = names_.temp(entry.localName);
    // A download started ahead runs the plan made for it then: the turn takes it as is.
    std::optional<FetchPlan> plan = reuse && queue ? queue->plan(temp) : std::nullopt;
    if (!plan) plan = planFor(entry, localSize, expected, reuse);
    if (!plan) {
        // Not fetched at all: nothing started ahead for it may stay.
        if (queue) queue->drop(temp);
        return DownloadResult::Cancel;
    }
    const DownloadResult result = services_.downloader.download(*plan, report);
    if (DownloadCache* cache = services_.cache) {
        if (report.partialKept) {
            cache->recordPartial(entry.url, report.validators, report.total);
        } else if (result == DownloadResult::Ok && plan->keptPartial) {
            cache->dropPartial(entry.url);
        }
    }
    return result;
}

void EntryInstaller::startAhead(AheadQueue& queue, const IndexEntry& entry,
                                const std::string& localSize, const Sha256Digest* expected) {
    // Its turn would make them first too: without them the transfer could not create
    // its target, and every file of a folder new to the player would wait for its turn.
    createMissingFolders(services_.files, entry.localName);
    // Staged, an archive's items can be written as soon as it is here: it comes first.
    if (std::optional<FetchPlan> plan = planFor(entry, localSize, expected, true))
        queue.add(*plan, staging_ && isArchive(entry.localName));
}

bool EntryInstaller::pending(const std::string& localName) { return placer_->pending(localName); }

void EntryInstaller::settle(const std::string& localName) {
    if (placer_->pending(localName)) placer_->drain();
}

void EntryInstaller::finish() { placer_->drain(); }

}  // namespace qw
