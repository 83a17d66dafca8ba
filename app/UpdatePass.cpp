#include "app/UpdatePass.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/EntryInstaller.h"
#include "app/IndexDownload.h"
#include "app/LocalFile.h"
#include "app/PassLock.h"
#include "app/ReleaseGate.h"
#include "app/SelfUpdateLeftovers.h"
#include "app/UpdateApp.h"
#include "app/UpdateServices.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "index/IndexReader.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "verify/HashCache.h"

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

// Installs each out-of-date entry, one at a time in file order; with a manifest, each
// download is checked against its hash and a file of the listed size whose content
// differs is out of date too. Returns the exit status.
int installEntries(UpdateServices& services, const std::vector<IndexEntry>& entries,
                   const Manifest* manifest) {
    HashCache hashes(services.files);
    if (manifest) hashes.load();
    bool entryFailed = false;
    EntryInstaller installer(services);
    for (const IndexEntry& entry : entries) {
        // A short last record, a URL alone, names no file and lists no size: like a
        // file that cannot be opened against an empty size, it is current.
        if (entry.localName.empty() && entry.expectedSize.empty()) continue;
        if (!isInstallableName(entry.localName)) {
            QW_TRACE("Refused the local name %s: not a name the pass may write\n",
                     entry.localName.c_str());
            entryFailed = true;
            continue;
        }
        const Sha256Digest* expected = nullptr;
        if (manifest) {
            const auto listed = manifest->hashes.find(entry.localName);
            if (listed != manifest->hashes.end()) expected = &listed->second;
        }
        installer.settle(entry.localName);
        const LocalState local = inspectLocalFile(services.files, entry.localName,
                                                  entry.expectedSize, expected, &hashes);
        if (!isOutOfDate(local.sizeText, entry) && !local.contentDiffers) continue;
        installer.install(entry, local.sizeText, expected,
                          [&hashes, &entryFailed, &entry, expected](bool installed) {
                              if (!installed) {
                                  entryFailed = true;
                              } else if (expected && !isArchive(entry.localName)) {
                                  // Checked as it arrived: the next start need not read it
                                  // again.
                                  hashes.remember(entry.localName, *expected);
                              }
                          });
    }
    installer.finish();
    if (manifest) hashes.save();
    return entryFailed ? kEntryFailed : kPassCompleted;
}

// What the cache may go on keeping after a pass over `entries`: the copies of their
// archives and the partial downloads of their URLs, of the listed size where the
// manifest lists a hash. The rest goes.
void pruneCache(DownloadCache& cache, const std::vector<IndexEntry>& entries,
                const Manifest* manifest) {
    std::set<std::string> archiveNames;
    std::set<std::string> urls;
    std::map<std::string, std::uint64_t> sizes;
    for (const IndexEntry& entry : entries) {
        if (entry.localName.empty() || !isInstallableName(entry.localName)) continue;
        urls.insert(entry.url);
        if (isArchive(entry.localName)) archiveNames.insert(entry.localName);
        const std::optional<std::uint64_t> size = listedSize(entry);
        if (manifest && manifest->hashes.count(entry.localName) > 0 && size) {
            sizes[entry.url] = *size;
            sizes[entry.localName] = *size;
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
    std::vector<IndexEntry> entries;
    Manifest manifest;
    ManifestStatus status = ManifestStatus::Missing;
    if (started != IndexReader::StartResult::WrongHeader) {
        IndexEntry entry;
        while (index.next(entry)) entries.push_back(entry);
        status = readManifest(entries, index.trailer(), manifest);
    }
    std::uint64_t acceptedRelease = 0;
    Refusal refusal = Refusal::None;
    if (signedBuild) {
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

    const Manifest* hashes = status == ManifestStatus::Valid ? &manifest : nullptr;
    const int result = installEntries(services, entries, hashes);
    index.close();
    if (!signedBuild) download.retireIndex(true);
    if (!indexDownloaded) return kIndexUnavailable;
    if (services.cache) pruneCache(*services.cache, entries, hashes);
    return result;
}

}  // namespace

int runUpdatePass(UpdateServices& services, const std::string& indexUrl) {
    const PassLock lock = lockFolder(services.files);
    if (lock.heldElsewhere) {
        if (services.showError) services.showError(loadString(IDS_FOLDER_BUSY));
        return kIndexUnavailable;
    }
    removeSelfUpdateLeftovers(services.files, services.programName);
    removeStaleLoaderScript(services.files);

    if (services.prompt.askYesNo(loadString(IDS_SHORTCUT_QUESTION), loadString(IDS_APP_TITLE))) {
        if (services.createLauncherShortcuts) services.createLauncherShortcuts();
    }

    const bool signedBuild = !services.publicKey.empty();
    IndexDownload download(services, indexUrl, signedBuild);
    download.fetch(true);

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
