#include "app/UpdatePass.h"

#include "app/EntryInstaller.h"
#include "app/UpdateApp.h"
#include "app/UpdateIndex.h"
#include "app/UpdateServices.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "platform/Files.h"

namespace qw {
namespace {

// Deleted only when it can be opened for reading and writing, not shared: a
// read-only script or one that the game holds open is left alone.
void removeStaleLoaderScript(FileSystem& files) {
    FileOpenOptions options;
    options.access = FileAccess::ReadWrite;
    options.share = FileShare::None;
    options.create = FileCreate::OpenExisting;
    OpenedFile opened = files.open(kStaleLoaderScript, options);
    if (!opened) return;
    opened.file.reset();  // closed before the delete
    try {
        files.remove(kStaleLoaderScript);
    } catch (const FileError& error) {
        QW_TRACE("Failed to delete the stale loader script: %s\n", error.what());
    }
}

void removeIndex(FileSystem& files) {
    try {
        files.remove(kIndexFileName);
    } catch (const FileError& error) {
        QW_TRACE("Failed to delete the index: %s\n", error.what());
    }
}

// Reads the downloaded index and installs each out-of-date entry, one at a time in
// file order. Returns the exit status.
int installFromIndex(UpdateServices& services, bool indexDownloaded) {
    IndexReader index;
    switch (index.open(services.files, kIndexFileName)) {
        case IndexReader::OpenResult::CannotOpen:
        case IndexReader::OpenResult::WrongHeader:
            return kIndexUnavailable;
        case IndexReader::OpenResult::NoEntries:
            return indexDownloaded ? kPassCompleted : kIndexUnavailable;
        case IndexReader::OpenResult::Entries:
            break;
    }

    bool entryFailed = false;
    IndexEntry entry;
    while (index.next(entry)) {
        if (!isSafeLocalName(entry.localName)) {
            QW_TRACE("Refused the local name %s: it leaves the working folder\n",
                     entry.localName.c_str());
            entryFailed = true;
            continue;
        }
        const std::string localSize = localSizeText(services.files, entry.localName);
        if (!isOutOfDate(localSize, entry)) continue;
        if (!installEntry(services, entry, localSize)) entryFailed = true;
    }
    index.close();
    removeIndex(services.files);
    if (!indexDownloaded) return kIndexUnavailable;
    return entryFailed ? kEntryFailed : kPassCompleted;
}

}  // namespace

int runUpdatePass(UpdateServices& services, const std::string& indexUrl) {
    removeStaleLoaderScript(services.files);

    if (services.prompt.askYesNo(kShortcutQuestion, loadString(IDS_APP_TITLE))) {
        if (services.createLauncherShortcuts) services.createLauncherShortcuts();
    }

    // The pass reads whatever the download left: after a failure the file is absent or
    // empty, so the reading below ends at once.
    const bool indexDownloaded =
        services.downloader.download(indexUrl, kIndexFileName) == DownloadResult::Ok;
    if (!indexDownloaded) QW_TRACE("Download of the index failed or was cancelled\n");

    try {
        return installFromIndex(services, indexDownloaded);
    } catch (const FileError& error) {
        // A line of the index that cannot be read ends the pass quietly; the index stays
        // on disk (closed when the reader goes).
        QW_TRACE("Failed to read the index: %s\n", error.what());
        return kIndexUnavailable;
    }
}

}  // namespace qw
