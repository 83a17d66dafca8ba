#include "app/EntryInstaller.h"

#include <cstdint>
#include <optional>

#include "app/ArchiveUnpacker.h"
#include "app/UpdateIndex.h"
#include "app/UpdateServices.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "platform/Files.h"

namespace qw {
namespace {

// At most four put-aside attempts: the counter starts at 1 and runs while below 5.
constexpr int kAttemptLimit = 5;

// A name already taken by a file that can be opened for writing is worth trying
// past; a free name or one held by a read-only or busy file ends the loop.
bool takenByWritableFile(FileSystem& files, const std::string& path) {
    OpenedFile opened = files.open(path, FileOpenOptions::writeExclusive());
    return static_cast<bool>(opened);  // closed again right here
}

// Moves the current version to `backup` and deletes it there. A failed rename skips
// the delete; the current version then stays where it was. A failed delete leaves it
// under `backup`.
void putAside(FileSystem& files, const std::string& localName, const std::string& backup) {
    try {
        files.rename(localName, backup);
        files.remove(backup);
    } catch (const FileError& error) {
        QW_TRACE("Put-aside of %s as %s: %s\n", localName.c_str(), backup.c_str(), error.what());
    }
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A release may bring files in folders the player does not have yet: the folders of
// the local name are made one level at a time below the working folder (the name is
// relative and was checked before the entry came here). A level that cannot be made
// ends the walk; the download then cannot create its target and reports it as usual.
void createMissingFolders(FileSystem& files, const std::string& localName) {
    for (std::size_t end = 1; end < localName.size(); ++end) {
        if (!isSeparator(localName[end]) || isSeparator(localName[end - 1])) continue;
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

// Downloads the entry into `temp`, with what the cache kept of it where `reuse` allows:
// the copy of an archive to revalidate, the bytes of a download that broke off to
// resume. A broken download leaves its bytes to the cache either way. Without a
// cache, a plain download.
DownloadResult fetchEntry(UpdateServices& services, const IndexEntry& entry,
                          const std::string& temp, bool archive, const Sha256Digest* expected,
                          bool reuse, DownloadReport& report) {
    DownloadCache* cache = services.cache;
    DownloadOrder order;
    order.url = entry.url;
    order.targetPath = temp;
    if (expected) {
        // A listed hash holds for the listed size alone: no other length is taken in.
        const std::optional<std::uint64_t> size = listedSize(entry);
        if (!size) {
            QW_TRACE("The listed size of %s is no number\n", entry.localName.c_str());
            return DownloadResult::Cancel;
        }
        order.expected = *expected;
        order.sizeLimit = *size;
        order.exactSize = true;
    }
    if (cache) {
        if (reuse) {
            if (archive) order.keptCopy = cache->archiveCopy(entry.localName, entry.url);
            order.keptPartial = cache->partial(entry.url);
        }
        order.partialSlot = cache->partialSlot(entry.url);
    }
    const DownloadResult result = services.downloader.download(order, report);
    if (cache) {
        if (report.partialKept) {
            cache->recordPartial(entry.url, report.validators, report.total);
        } else if (result == DownloadResult::Ok && order.keptPartial) {
            cache->dropPartial(entry.url);
        }
    }
    return result;
}

bool finalRename(FileSystem& files, const std::string& temp, const std::string& localName) {
    try {
        files.rename(temp, localName);
        return true;
    } catch (const FileError& error) {
        QW_TRACE("Final rename of %s: %s\n", temp.c_str(), error.what());
        return false;
    }
}

}  // namespace

std::string tempName(const std::string& localName) { return localName + ".tmp"; }

std::string backupName(const std::string& localName, const std::string& localSize) {
    return localName + "." + localSize + ".bak";
}

namespace {

// One installation of the entry, with what the cache kept where `reuse` allows.
// `retryPlain` is set when kept bytes spoilt it: a kept archive copy that did not
// unpack (gone bad on disk), or kept bytes that do not make the file the manifest
// lists (the server changed it without changing its validators). The cache must not
// fail an entry, so those are fetched again from the server alone.
bool installOnce(UpdateServices& services, const IndexEntry& entry, const std::string& localSize,
                 const Sha256Digest* expected, bool reuse, bool& retryPlain) {
    FileSystem& files = services.files;
    const std::string temp = tempName(entry.localName);
    std::string backup = backupName(entry.localName, localSize);
    const bool archive = isArchive(entry.localName);
    retryPlain = false;

    createMissingFolders(files, entry.localName);
    DownloadReport report;
    switch (fetchEntry(services, entry, temp, archive, expected, reuse, report)) {
        case DownloadResult::Ok:
            break;
        case DownloadResult::Mismatch:
            if (report.source != DownloadReport::Source::Server) {
                QW_TRACE("Kept bytes of %s do not make the listed file\n", entry.url.c_str());
                retryPlain = true;
                return false;
            }
            QW_TRACE("Download of %s does not match its SHA-256\n", entry.url.c_str());
            if (services.showError)
                services.showError(loadFormatted(IDS_FILE_MISMATCH, {entry.localName}));
            return false;
        case DownloadResult::Cancel:
            QW_TRACE("Download of %s failed or was cancelled\n", entry.url.c_str());
            return false;
    }

    // For an archive the loop normally runs once; a leftover writable backup name
    // keeps it going, and the later attempts find the download already removed.
    bool archiveOpened = false;
    bool archiveItemFailed = false;
    bool keepTrying = true;
    for (int attempt = 1; keepTrying && attempt < kAttemptLimit; ++attempt) {
        keepTrying = takenByWritableFile(files, backup);
        if (!archive) {
            putAside(files, entry.localName, backup);
            backup += ".bak";
        } else {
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
    }

    const bool renamed = finalRename(files, temp, entry.localName);
    // An archive's download is normally gone by now, so its final rename is expected
    // to fail; what counts for it is the unpacking.
    if (archive) {
        const bool whole = archiveOpened && !archiveItemFailed;
        retryPlain = !whole && report.source == DownloadReport::Source::KeptCopy;
        return whole;
    }
    return renamed;
}

}  // namespace

bool installEntry(UpdateServices& services, const IndexEntry& entry, const std::string& localSize,
                  const Sha256Digest* expected) {
    bool retryPlain = false;
    const bool installed = installOnce(services, entry, localSize, expected, true, retryPlain);
    if (!retryPlain) return installed;
    QW_TRACE("Kept bytes spoilt %s; fetching it from the server alone\n", entry.localName.c_str());
    services.cache->dropArchive(entry.localName);
    services.cache->dropPartial(entry.url);
    return installOnce(services, entry, localSize, expected, false, retryPlain);
}

}  // namespace qw
