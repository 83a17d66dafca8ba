#include "install/EntryInstaller.h"

#include <vector>

#include "base/FileError.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "index/IndexReader.h"
#include "install/ArchiveUnpacker.h"
#include "install/BackgroundPlacer.h"
#include "install/FilePlacement.h"
#include "install/PassNames.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"

namespace qw {
EntryInstaller::EntryInstaller(EntryFetcher& fetcher)
    : fetcher_(fetcher), placer_(std::make_unique<BackgroundPlacer>(fetcher.files())) {}

EntryInstaller::~EntryInstaller() = default;

// One installation of the entry, with what the cache kept where `reuse` allows: a kept
// archive copy that did not unpack (gone bad on disk) spoils it as kept bytes that do
// not make the listed file do.
EntryAttempt EntryInstaller::attempt(const IndexEntry& entry, const std::string& localSize,
                                     const Sha256Digest* expected, bool reuse, const Done& done) {
    FileSystem& files = fetcher_.files();
    const std::string temp = fetcher_.names().temp(entry.localName);
    std::vector<std::string> backups = fetcher_.names().backups(entry.localName, localSize);

    fetcher_.createMissingFolders(entry.localName);
    const EntryFetcher::Fetched fetched = fetcher_.fetch(entry, localSize, expected, reuse);
    if (fetched.kind != EntryFetcher::Fetched::Kind::Ok) return fetched.stopped();

    if (!isArchive(entry.localName)) {
        placer_->place(entry.localName, temp, std::move(backups),
                       [done](bool placed) { done(placed, EntryFailure()); });
        return {EntryAttempt::Kind::Queued, EntryFailure()};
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
        DownloadCache* cache = fetcher_.cache();
        const bool kept =
            cache && unpacked == UnpackResult::Unpacked &&
            cache->keepArchive(entry.localName, entry.url, temp, fetched.report.validators);
        if (!kept) removeQuietly(files, temp, "The downloaded archive");
    }

    // The download is normally gone by now, so this rename is expected to fail (when
    // removing it failed, the archive itself takes the name); what counts is the
    // unpacking.
    try {
        files.rename(temp, entry.localName);
    } catch (const FileError& error) {
        QW_TRACE("Final rename of %s: %s\n", temp.c_str(), error.what());
    }
    if (archiveOpened && !archiveItemFailed) return {EntryAttempt::Kind::Brought, EntryFailure()};
    if (fetched.report.source == DownloadReport::Source::KeptCopy)
        return {EntryAttempt::Kind::KeptBytesSpoilt, EntryFailure()};
    return {EntryAttempt::Kind::Failed, {EntryFailure::Kind::NotUnpacked}};
}

void EntryInstaller::bring(const IndexEntry& entry, const std::string& localSize,
                           const Sha256Digest* expected, Done done) {
    // An archive may hold files the index lists too: they are in place before it
    // unpacks, as when entries went strictly one after another.
    if (isArchive(entry.localName)) {
        placer_->drain();
    } else {
        placer_->collect();
    }
    attemptWithKeptBytes(
        fetcher_, entry,
        [&](bool reuse) { return attempt(entry, localSize, expected, reuse, done); }, done);
}

void EntryInstaller::startAhead(AheadTransfers& ahead, const IndexEntry& entry,
                                const std::string& localSize, const Sha256Digest* expected) {
    fetcher_.startAhead(ahead, entry, localSize, expected, false);
}

bool EntryInstaller::pending(const std::string& localName) { return placer_->pending(localName); }

void EntryInstaller::settle(const std::string& localName) {
    if (placer_->pending(localName)) placer_->drain();
}

void EntryInstaller::finish() { placer_->drain(); }

}  // namespace qw
