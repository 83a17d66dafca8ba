#include "app/UpdatePass.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/IndexDownload.h"
#include "app/KeysDownload.h"
#include "app/KeysGate.h"
#include "app/PassLock.h"
#include "app/ReleaseGate.h"
#include "app/RunAhead.h"
#include "app/SelfUpdateLeftovers.h"
#include "app/UpdateApp.h"
#include "app/UpdateServices.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "index/IndexReader.h"
#include "index/ListedHashes.h"
#include "install/EntryFetcher.h"
#include "install/EntryInstaller.h"
#include "install/EntryStates.h"
#include "install/PassNames.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"
#include "release/ReleaseSpace.h"
#include "release/ReleaseStager.h"
#include "release/ReleaseSwitch.h"
#include "release/StagedRelease.h"
#include "verify/HashCache.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

// Deleted only when it can be opened for reading and writing, not shared: a
// read-only script or one that the game holds open is left alone.
void removeStaleLoaderScript(FileSystem& files) {
    OpenedFile opened = files.open(kStaleLoaderScript, FileOpenOptions::readWriteExclusive());
    if (!opened) return;
    opened.file.reset();  // closed before the delete
    removeQuietly(files, kStaleLoaderScript, "The stale loader script");
}

// Brings each out-of-date entry of the index up to date, one at a time in file order;
// with hashes, each download is checked against its hash and a file of the listed size
// whose content differs is out of date too. Returns the exit status.
//
// With a manifest the index lists the whole release: the entries are only staged (each
// with its own dialog, Cancel and messages, as ever), and the staged files then switch
// in together (release/StagedRelease.h); after a failure nothing is switched and what was
// staged waits for the next start. `numbers` tells which release that is.
int installEntries(UpdateServices& services, const std::vector<IndexRecord>& records,
                   const ListedHashes* listed, const Manifest& manifest,
                   const std::string& indexUrl, const ReleaseNumbers& numbers) {
    FileSystem& files = services.files;
    HashCache hashes(files);
    if (listed) hashes.load();
    PassNames names(records);
    EntryFetcher fetcher(files, services.downloader, services.cache, names, services.showError);
    // Mirrors and maps only from a manifest that holds: in a signed build, a signed one.
    if (listed) {
        fetcher.setMirrors(manifest.mirrors);
        fetcher.setBlockMaps(manifest.blockMaps, indexUrl);
    }
    // Decided once: a release the manifest lists whole is staged and switched in as a
    // unit; any other index is installed entry by entry.
    std::unique_ptr<ReleaseStager> stager;
    std::unique_ptr<EntryInstaller> installer;
    EntryHandler* handler = nullptr;
    if (listed) {
        stager = std::make_unique<ReleaseStager>(fetcher);
        handler = stager.get();
    } else {
        installer = std::make_unique<EntryInstaller>(fetcher);
        handler = installer.get();
    }
    EntryStates states(files, listed, hashes, !handler->writesInPlace());
    states.setSettle([handler](const std::string& localName) { handler->settle(localName); });
    if (stager) {
        // What the release names must make a journal recovery can read back, and name
        // no two files the file system takes as one.
        std::vector<std::string> listedNames;
        for (const IndexRecord& record : records)
            if (!record.localName.empty()) listedNames.emplace_back(record.localName);
        const EntryFailure refused = stager->admitListedNames(listedNames);
        if (refused.kind != EntryFailure::Kind::None) {
            if (services.showError)
                services.showError(notInstalledText(numbers, stagingFailureText(refused, "")));
            return kEntryFailed;
        }
    }
    // A release is measured whole before its first byte is fetched: it must fit.
    if (stager) {
        const std::uint64_t needed = releaseBytesNeeded(files, records, states, names);
        const std::optional<std::uint64_t> free = files.freeSpace(std::string());
        if (free && needed > *free) {
            if (services.showError)
                services.showError(notInstalledText(
                    numbers, loadFormatted(IDS_REASON_NO_SPACE, {megabytesText(needed, true),
                                                                 megabytesText(*free, false)})));
            hashes.save();
            return kEntryFailed;
        }
    }
    bool entryFailed = false;
    // The first entry that failed to stage, and why: the release is not switched in.
    std::optional<std::string> stagingFailed;
    EntryFailure failure;
    RunAhead ahead(services.downloader.ahead(), files, records, *handler, names, states);
    IndexEntry entry;
    while (ahead.next(entry)) {
        // A short last record, a URL alone, names no file and lists no size: like a
        // file that cannot be opened against an empty size, it is current.
        if (entry.localName.empty() && entry.expectedSize.empty()) continue;
        if (!isInstallableName(entry.localName)) {
            QW_TRACE("Refused the local name %s: not a name the pass may write\n",
                     entry.localName.c_str());
            entryFailed = true;
            continue;
        }
        const EntryStates::State& state = states.atTurn(entry);
        if (!state.outOfDate) {
            handler->current(entry);
            ahead.passOver(entry);
            continue;
        }
        const std::string localSize = state.local.sizeText;
        const std::optional<Sha256Digest> digest = state.expected;
        // An archive may unpack over any name, a download replaces its own.
        states.forget();
        ahead.startAfter(entry);
        // Told after the entry has gone: what it needs then is copied.
        handler->bring(entry, localSize, digest ? &*digest : nullptr,
                       [&, localName = entry.localName](bool brought, const EntryFailure& why) {
                           if (brought) return;
                           entryFailed = true;
                           if (stager && !stagingFailed) {
                               stagingFailed = localName;
                               failure = why;
                           }
                       });
    }
    handler->finish();
    if (stagingFailed) {
        // Nothing changed: what was staged stays for the next start.
        if (services.showError)
            services.showError(
                notInstalledText(numbers, stagingFailureText(failure, *stagingFailed)));
    } else if (stager && !stager->staged().empty()) {
        const SwitchReports reports{services.showError, services.showStatus,
                                    services.switchProgress};
        if (switchStagedRelease(files, names, stager->staged(), numbers, reports)) {
            // Checked as they arrived: the next start need not read them again.
            for (const StagedFile& one : stager->staged())
                if (one.digest) hashes.remember(one.localName, *one.digest);
        } else {
            entryFailed = true;
        }
    } else if (numbers.record && !saveAcceptedRelease(files, numbers.release)) {
        // Nothing to switch: the folder holds the release already. The state file must
        // never make an update fail.
        QW_TRACE("Failed to record release %llu as accepted\n",
                 static_cast<unsigned long long>(numbers.release));
    }
    if (listed) hashes.save();
    return entryFailed ? kEntryFailed : kPassCompleted;
}

// What the cache may go on keeping after a pass over `records`: the copies of its
// archives and the partials of its URLs, of the listed size where there is a hash. The
// rest goes. Only names and URLs the cache holds are gathered, so a large index costs
// no copy of all of them.
void pruneCache(DownloadCache& cache, const std::vector<IndexRecord>& records,
                const ListedHashes* listed) {
    const std::set<std::string> held = cache.keys();
    std::set<std::string> archiveNames;
    std::set<std::string> urls;
    std::map<std::string, std::uint64_t> sizes;
    for (const IndexRecord& record : records) {
        const IndexEntry entry = entryOf(record);
        if (entry.localName.empty() || !isInstallableName(entry.localName)) continue;
        const bool heldUrl = held.count(entry.url) > 0;
        const bool heldName = held.count(entry.localName) > 0;
        if (!heldUrl && !heldName) continue;
        if (heldUrl) urls.insert(entry.url);
        if (heldName && isArchive(entry.localName)) archiveNames.insert(entry.localName);
        const std::optional<std::uint64_t> size = listedSize(entry);
        if (listed && listed->find(entry.localName) && size) {
            if (heldUrl) sizes[entry.url] = *size;
            if (heldName) sizes[entry.localName] = *size;
        }
    }
    cache.prune(archiveNames, urls, sizes);
}

// Tells the player why the update was refused. Returns the exit status.
int refuseUpdate(UpdateServices& services, Refusal refusal, const Manifest& manifest,
                 std::uint64_t acceptedRelease, const KeysFacts& keys = KeysFacts()) {
    if (services.showError)
        services.showError(refusalText(refusal, manifest, acceptedRelease, services.channel,
                                       services.files, keys));
    return kIndexUnavailable;
}

// What became of the index: `admitted` when the pass took it (its copies may stay
// for the next start), `keptBytesRefused` when bytes the cache kept failed its
// signature (the pass should fetch it again from the server alone).
struct IndexOutcome {
    bool admitted = false;
    bool keptBytesRefused = false;
};

// Reads the downloaded index, checks it when the build has a key, and installs its
// out-of-date entries. Returns the exit status.
int installFromIndex(UpdateServices& services, IndexDownload& download, KeysDownload& statements,
                     IndexOutcome& outcome) {
    const bool signedBuild = !services.publicKey.empty();
    const bool indexDownloaded = download.indexDownloaded();
    IndexReader index;
    switch (index.load(services.files, kIndexFileName)) {
        case IndexReader::LoadResult::Loaded:
            break;
        case IndexReader::LoadResult::CannotOpen:
            return kIndexUnavailable;
        case IndexReader::LoadResult::TooLarge:
            QW_TRACE("The index is larger than %llu bytes\n",
                     static_cast<unsigned long long>(kIndexByteLimit));
            return kIndexUnavailable;
    }
    // The failed download has told its own story; there is nothing to check.
    if (signedBuild && !indexDownloaded) return kIndexUnavailable;
    // Nothing in a signed index is parsed before its signature holds: a forged one
    // costs no more than its bytes.
    if (signedBuild) {
        KeysFacts keys;
        const Refusal refusal =
            admitSignatures(services, statements, download.signature(), index.bytes(), keys);
        if (isSignatureRefusal(refusal) && download.usedKeptBytes()) {
            // Kept bytes gone bad, or a server that changed a file without changing
            // its validators: the cache must not refuse an update.
            QW_TRACE("Kept bytes of the index or its signature do not check\n");
            outcome.keptBytesRefused = true;
            return kIndexUnavailable;
        }
        if (refusal != Refusal::None) return refuseUpdate(services, refusal, Manifest(), 0, keys);
    }

    const IndexReader::StartResult started = index.start();
    Manifest manifest;
    ListedHashes listed;
    ManifestStatus status = ManifestStatus::Missing;
    if (started != IndexReader::StartResult::WrongHeader) status = listed.read(index, manifest);
    std::uint64_t acceptedRelease = 0;
    Refusal refusal = Refusal::None;
    if (signedBuild) {
        // The release becomes the accepted one when its files are in place.
        refusal = admitSignedIndex(services.files, services.channel, status, manifest, unixTime(),
                                   acceptedRelease);
    } else {
        // Unsigned, a manifest is a help, not a promise: without a valid one the pass
        // works as it does for an index that has none (but names no channel).
        if (status == ManifestStatus::Invalid)
            QW_TRACE("The index's manifest is not valid; its hashes are not used\n");
        if (started != IndexReader::StartResult::WrongHeader)
            refusal = checkChannel(status, manifest, services.channel);
    }
    if (refusal != Refusal::None) {
        // A refused index is not left behind (with a key, the caller removes it).
        index.close();
        if (!signedBuild) download.retireIndex(false);
        return refuseUpdate(services, refusal, manifest, acceptedRelease);
    }
    outcome.admitted = started != IndexReader::StartResult::WrongHeader;

    switch (started) {
        case IndexReader::StartResult::WrongHeader:
            return kIndexUnavailable;
        case IndexReader::StartResult::NoEntries:
            return indexDownloaded ? kPassCompleted : kIndexUnavailable;
        case IndexReader::StartResult::Entries:
            break;
    }

    const ListedHashes* hashes = status == ManifestStatus::Valid ? &listed : nullptr;
    ReleaseNumbers numbers;
    numbers.release = manifest.release;
    if (hashes) {
        // Unsigned builds record no release; one an earlier signed build recorded still
        // names what the files are.
        numbers.accepted =
            signedBuild ? acceptedRelease : loadAcceptedRelease(services.files).value_or(0);
        numbers.record = signedBuild && manifest.release > acceptedRelease;
    }
    // The records are read once, as views into the bytes the reader keeps.
    const std::vector<IndexRecord> records = index.records();
    const int result = installEntries(services, records, hashes, manifest, download.url(), numbers);
    index.close();
    if (!signedBuild) download.retireIndex(true);
    if (!indexDownloaded) return kIndexUnavailable;
    if (services.cache) pruneCache(*services.cache, records, hashes);
    return result;
}

}  // namespace

std::vector<std::string> splitIndexUrls(const std::string& indexUrls) {
    std::vector<std::string> urls;
    std::size_t at = 0;
    while ((at = indexUrls.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t end = indexUrls.find_first_of(" \t", at);
        urls.push_back(indexUrls.substr(at, end - at));
        at = end;
    }
    return urls;
}

int runUpdatePass(UpdateServices& services, const std::string& indexUrls) {
    const PassLock lock = lockFolder(services.files);
    if (lock.heldElsewhere) {
        if (services.showError) services.showError(loadString(IDS_FOLDER_BUSY));
        return kIndexUnavailable;
    }
    // Before anything reads the folder, also without a network: a switch a kill cut
    // short leaves one whole release again.
    recoverReleaseSwitch(services.files);
    services.downloader.newPass();
    removeSelfUpdateLeftovers(services.files, services.programName);
    removeStaleLoaderScript(services.files);

    if (services.prompt.askYesNo(loadString(IDS_SHORTCUT_QUESTION), loadString(IDS_APP_TITLE))) {
        if (services.createLauncherShortcuts) services.createLauncherShortcuts();
    }

    const bool signedBuild = !services.publicKey.empty();
    std::vector<std::string> urls = splitIndexUrls(indexUrls);
    if (urls.empty()) urls.push_back(std::string());
    // The first place that gives the index, and the signature from the same place; the
    // last one tried when none does.
    std::unique_ptr<IndexDownload> fetched;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (fetched) {
            fetched->retireIndex(false);
            fetched->retireSignature(false);
        }
        fetched = std::make_unique<IndexDownload>(services, urls[i], signedBuild);
        fetched->fetch(true);
        if (fetched->indexDownloaded() && (!signedBuild || fetched->signature())) break;
        if (i + 1 < urls.size()) QW_TRACE("No index from %s\n", urls[i].c_str());
    }
    IndexDownload& download = *fetched;

    int status = kIndexUnavailable;
    IndexOutcome outcome;
    // Statements of the mod's keys come from the folder of the index that came.
    KeysDownload statements(services, download.url());
    try {
        status = installFromIndex(services, download, statements, outcome);
        if (outcome.keptBytesRefused) {
            download.dropCopies();
            download.fetch(false);
            outcome = IndexOutcome();
            status = installFromIndex(services, download, statements, outcome);
        }
    } catch (const FileError& error) {
        // A line of the index that cannot be read ends the pass quietly; without a key
        // the index stays on disk (closed when the reader goes).
        QW_TRACE("Failed to read the index: %s\n", error.what());
    }
    // With a key, the index and its signature never outlive the pass in the mod
    // folder, whatever became of it: both are only ever read right after their
    // download (a kept copy is downloaded again from the cache).
    if (signedBuild) {
        download.retireIndex(outcome.admitted);
        download.retireSignature(outcome.admitted);
    }
    return status;
}

}  // namespace qw
