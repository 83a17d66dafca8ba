#include "app/EntryInstaller.h"

#include <cstdint>
#include <optional>

#include "app/ArchiveUnpacker.h"
#include "app/UpdateIndex.h"
#include "app/UpdateServices.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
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

bool installEntry(UpdateServices& services, const IndexEntry& entry, const std::string& localSize,
                  const Sha256Digest* expected) {
    FileSystem& files = services.files;
    const std::string temp = tempName(entry.localName);
    std::string backup = backupName(entry.localName, localSize);
    const bool archive = isArchive(entry.localName);

    createMissingFolders(files, entry.localName);
    switch (services.downloader.download(entry.url, temp, expected)) {
        case DownloadResult::Ok:
            break;
        case DownloadResult::Mismatch:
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
            switch (unpackArchive(files, temp)) {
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
            removeDownloadedArchive(files, temp);
        }
    }

    const bool renamed = finalRename(files, temp, entry.localName);
    // An archive's download is normally gone by now, so its final rename is expected
    // to fail; what counts for it is the unpacking.
    if (archive) return archiveOpened && !archiveItemFailed;
    return renamed;
}

}  // namespace qw
