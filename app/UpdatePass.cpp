#include "app/UpdatePass.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/EntryInstaller.h"
#include "app/IndexDownload.h"
#include "app/LocalFile.h"
#include "app/PassLock.h"
#include "app/PassNames.h"
#include "app/ReleaseGate.h"
#include "app/ReleaseSpace.h"
#include "app/ReleaseSwitch.h"
#include "app/RunAhead.h"
#include "app/SelfUpdateLeftovers.h"
#include "app/StagedRelease.h"
#include "app/UpdateApp.h"
#include "app/UpdateServices.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "index/IndexReader.h"
#include "index/ListedHashes.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"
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
    try {
        files.remove(kStaleLoaderScript);
    } catch (const FileError& error) {
        QW_TRACE("Failed to delete the stale loader script: %s\n", error.what());
    }
}

// Installs each out-of-date entry of `index`, one at a time in file order, read from
// its bytes as they come; with hashes, each download is checked against its hash and a
// file of the listed size whose content differs is out of date too. Returns the exit
// status.
//
// With a manifest the index lists the whole release: the entries are only staged (each
// with its own dialog, Cancel and messages, as ever), and the staged files then switch
// in together (StagedRelease.h); after a failure nothing is switched and what was
// staged waits for the next start. `numbers` tells which release that is.
int installEntries(UpdateServices& services, IndexReader& index, const ListedHashes* listed,
                   const Manifest& manifest, const std::string& indexUrl,
                   const ReleaseNumbers& numbers) {
    HashCache hashes(services.files);
    if (listed) hashes.load();
    bool entryFailed = false;
    const bool staging = listed != nullptr;
    // The first entry that failed to stage, and why: the release is not switched in.
    std::optional<std::string> stagingFailed;
    EntryInstaller::Failure failure;
    // Hashes of staged files, remembered once they have their names.
    std::vector<std::pair<std::string, Sha256Digest>> staged;
    PassNames names(index);
    EntryInstaller installer(services, names);
    installer.setStaging(staging);
    // Mirrors and maps only from a manifest that holds: in a signed build, a signed one.
    if (listed) {
        installer.setMirrors(manifest.mirrors);
        installer.setBlockMaps(manifest.blockMaps, indexUrl);
    }
    // Sizes measured since the pass last installed anything: an index may list a name
    // many times, and each look at the disk would only measure again what the pass has
    // not touched. Bounded, so distinct names cost no more than a look each.
    constexpr std::size_t kMeasuredLimit = 1024;
    std::map<std::string, std::string, std::less<>> measured;
    // A release is measured whole before its first byte is fetched: it must fit.
    std::optional<ReleaseSpace> space;
    if (staging) {
        space.emplace(services.files, index, *listed, names, hashes);
        const std::optional<std::uint64_t> free = services.files.freeSpace(std::string());
        if (free && space->needed() > *free) {
            if (services.showError)
                services.showError(notInstalledText(
                    numbers,
                    loadFormatted(IDS_REASON_NO_SPACE, {megabytesText(space->needed(), true),
                                                        megabytesText(*free, false)})));
            hashes.save();
            return kEntryFailed;
        }
    }
    index.start();
    RunAhead ahead(services, index, installer, names, listed, hashes);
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
        const std::optional<Sha256Digest> digest =
            listed ? listed->find(entry.localName) : std::nullopt;
        const Sha256Digest* expected = digest ? &*digest : nullptr;
        LocalState local;
        const auto known = expected ? measured.end() : measured.find(entry.localName);
        const LocalState* early =
            space ? space->measured(entry.localName, entry.expectedSize) : nullptr;
        if (early) {
            local = *early;
        } else if (known != measured.end()) {
            local.sizeText = known->second;
        } else {
            installer.settle(entry.localName);
            local = inspectLocalFile(services.files, entry.localName, entry.expectedSize, expected,
                                     &hashes);
            if (!expected && measured.size() < kMeasuredLimit)
                measured.emplace(entry.localName, local.sizeText);
        }
        if (!isOutOfDate(local.sizeText, entry) && !local.contentDiffers) {
            if (staging) installer.dropStagedItem(entry.localName);
            ahead.passOver(entry);
            continue;
        }
        // An archive may unpack over any name, a download replaces its own.
        measured.clear();
        ahead.startAfter(entry);
        // Told after the entry has gone: what it needs then is copied.
        const bool remember = digest && !isArchive(entry.localName);
        installer.install(entry, local.sizeText, expected,
                          [&, remember, localName = entry.localName, digest](bool installed) {
                              if (!installed) {
                                  entryFailed = true;
                                  if (staging && !stagingFailed) {
                                      stagingFailed = localName;
                                      failure = installer.lastFailure();
                                  }
                              } else if (remember && staging) {
                                  staged.emplace_back(localName, *digest);
                              } else if (remember) {
                                  // Checked as it arrived: the next start need not read
                                  // it again.
                                  hashes.remember(localName, *digest);
                              }
                          });
    }
    installer.finish();
    if (stagingFailed) {
        // Nothing changed: what was staged stays for the next start.
        if (services.showError)
            services.showError(
                notInstalledText(numbers, stagingFailureText(failure, *stagingFailed)));
    } else if (staging && !installer.staged().empty()) {
        if (switchStagedRelease(services, names, installer.staged(), numbers)) {
            for (const auto& [localName, digest] : staged) hashes.remember(localName, digest);
        } else {
            entryFailed = true;
        }
    } else if (numbers.record && !saveAcceptedRelease(services.files, numbers.release)) {
        // Nothing to switch: the folder holds the release already. The state file must
        // never make an update fail.
        QW_TRACE("Failed to record release %llu as accepted\n",
                 static_cast<unsigned long long>(numbers.release));
    }
    if (listed) hashes.save();
    return entryFailed ? kEntryFailed : kPassCompleted;
}

// What the cache may go on keeping after a pass over `index`: the copies of its
// archives and the partials of its URLs, of the listed size where there is a hash. The
// rest goes. Only names and URLs the cache holds are gathered, so a large index costs
// no copy of all of them.
void pruneCache(DownloadCache& cache, IndexReader& index, const ListedHashes* listed) {
    const std::set<std::string> held = cache.keys();
    std::set<std::string> archiveNames;
    std::set<std::string> urls;
    std::map<std::string, std::uint64_t> sizes;
    index.start();
    IndexEntry entry;
    while (index.next(entry)) {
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
                 std::uint64_t acceptedRelease) {
    if (services.showError)
        services.showError(
            refusalText(refusal, manifest, acceptedRelease, services.channel, services.files));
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
int installFromIndex(UpdateServices& services, IndexDownload& download, IndexOutcome& outcome) {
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
        const Refusal refusal =
            checkIndexSignature(services.publicKey, download.signature(), index.bytes());
        if (refusal != Refusal::None && download.usedKeptBytes()) {
            // Kept bytes gone bad, or a server that changed a file without changing
            // its validators: the cache must not refuse an update.
            QW_TRACE("Kept bytes of the index or its signature do not check\n");
            outcome.keptBytesRefused = true;
            return kIndexUnavailable;
        }
        if (refusal != Refusal::None) return refuseUpdate(services, refusal, Manifest(), 0);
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
                                   acceptedRelease, false);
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
    const int result = installEntries(services, index, hashes, manifest, download.url(), numbers);
    // The records are walked once more below, from the bytes the reader keeps.
    index.close();
    if (!signedBuild) download.retireIndex(true);
    if (!indexDownloaded) return kIndexUnavailable;
    if (services.cache) pruneCache(*services.cache, index, hashes);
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
    try {
        status = installFromIndex(services, download, outcome);
        if (outcome.keptBytesRefused) {
            download.dropCopies();
            download.fetch(false);
            outcome = IndexOutcome();
            status = installFromIndex(services, download, outcome);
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
