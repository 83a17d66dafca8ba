#include "install/FilePlacement.h"

#include <cstdint>
#include <optional>
#include <set>

#include "base/FileError.h"
#include "base/Trace.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"

namespace qw {
namespace {

enum class Attempt {
    NothingAside,  // the current version could not be given the backup name
    Placed,        // the new version has the name
    Failed,        // the current version kept the name; the new one stays under temp
};

bool isReadOnlyFile(FileSystem& files, const std::string& path) {
    const std::optional<std::uint32_t> attributes = files.attributes(path);
    return attributes && (*attributes & kAttrDirectory) == 0 && (*attributes & kAttrReadOnly);
}

// The old version under `backup` is a leftover from here on; it goes when it can.
void removeBackup(FileSystem& files, const std::string& backup) {
    removeQuietly(files, backup, "The old version " + backup);
}

// A swap killed between giving the current version its second name and the replace
// leaves that name behind. Dropping it loses nothing (the file keeps `localName`), and
// the swap can give the name again: left there, it would take one of the backup names
// at every such kill until none is free. A file of its own under `backup` stays.
void dropSecondName(FileSystem& files, const std::string& localName, const std::string& backup) {
    if (files.sameFile(localName, backup))
        removeQuietly(files, backup, "The second name " + backup + " of " + localName);
}

// The current version keeps its name and gains `backup`; the new version then
// replaces the name in one step. Windows refuses to replace a read-only file, so its
// mark is lifted for the change and put back on the old version under `backup`.
Attempt replaceKeepingBackup(FileSystem& files, const std::string& localName,
                             const std::string& temp, const std::string& backup,
                             PlacementFinish& finish) {
    const bool readOnly = isReadOnlyFile(files, localName);
    if (readOnly && !files.setAttributes(localName, 0)) return Attempt::NothingAside;
    try {
        files.link(localName, backup);
    } catch (const FileError& error) {
        QW_TRACE("Second name %s for %s: %s\n", backup.c_str(), localName.c_str(), error.what());
        if (readOnly) files.setAttributes(localName, kAttrReadOnly);
        return Attempt::NothingAside;
    }
    try {
        files.replace(temp, localName);
    } catch (const FileError& error) {
        QW_TRACE("Replacing %s: %s\n", localName.c_str(), error.what());
        removeBackup(files, backup);
        if (readOnly) files.setAttributes(localName, kAttrReadOnly);
        return Attempt::NothingAside;
    }
    finish = {folderOf(localName), backup};
    if (readOnly) {
        files.setAttributes(backup, kAttrReadOnly);
        finish.oldBackup.clear();  // it could not be deleted anyway
    }
    return Attempt::Placed;
}

// Without a second name: the current version is moved aside, the new version takes
// the name, and the old one comes back when it cannot.
Attempt moveAsideAndPlace(FileSystem& files, const std::string& localName, const std::string& temp,
                          const std::string& backup, PlacementFinish& finish) {
    try {
        files.rename(localName, backup);
    } catch (const FileError& error) {
        QW_TRACE("Put-aside of %s as %s: %s\n", localName.c_str(), backup.c_str(), error.what());
        return Attempt::NothingAside;
    }
    try {
        files.rename(temp, localName);
    } catch (const FileError& error) {
        QW_TRACE("Final rename of %s: %s\n", temp.c_str(), error.what());
        try {
            files.rename(backup, localName);
        } catch (const FileError& back) {
            QW_TRACE("Putting %s back: %s\n", backup.c_str(), back.what());
        }
        return Attempt::Failed;
    }
    finish = {folderOf(localName), backup};
    return Attempt::Placed;
}

}  // namespace

bool takenByWritableFile(FileSystem& files, const std::string& path) {
    // A link is never opened for writing, and it is no file of the player's to keep:
    // the next name is tried.
    if (files.isLink(path)) return true;
    OpenedFile opened = files.open(path, FileOpenOptions::writeExclusive());
    return static_cast<bool>(opened);  // closed again right here
}

bool placeDownloadedFile(FileSystem& files, const std::string& localName, const std::string& temp,
                         const std::vector<std::string>& backups, PlacementFinish& finish,
                         bool synced) {
    finish = PlacementFinish();
    try {
        if (!synced) syncFile(files, temp);
    } catch (const FileError& error) {
        // Bytes that may not be on the disk never take the place of ones that are.
        QW_TRACE("Cannot sync %s: %s\n", temp.c_str(), error.what());
        return false;
    }
    // A file the system will not let a move replace while it is in use (the running
    // program on Windows) can still be renamed: it goes aside first and the new version
    // follows at once. A second name made for it could not be deleted again before the
    // program ends, so none is made.
    const bool inUse = files.attributes(localName).has_value() && !files.replaceable(localName);
    for (const std::string& backup : backups) {
        dropSecondName(files, localName, backup);
        const bool keepTrying = takenByWritableFile(files, backup);
        Attempt outcome = inUse ? Attempt::NothingAside
                                : replaceKeepingBackup(files, localName, temp, backup, finish);
        if (outcome == Attempt::NothingAside)
            outcome = moveAsideAndPlace(files, localName, temp, backup, finish);
        if (outcome != Attempt::NothingAside) return outcome == Attempt::Placed;
        if (!keepTrying) break;
    }
    // Nothing was put aside: a new file, or a current version that could not be moved
    // (then this fails too, the name being taken).
    try {
        files.rename(temp, localName);
    } catch (const FileError& error) {
        QW_TRACE("Final rename of %s: %s\n", temp.c_str(), error.what());
        return false;
    }
    finish.folder = folderOf(localName);
    return true;
}

void finishPlacements(FileSystem& files, const std::vector<PlacementFinish>& placed) {
    std::set<std::string> flushed;
    for (const PlacementFinish& one : placed) {
        if (!flushed.insert(one.folder).second) continue;
        if (!files.flushFolder(one.folder))
            QW_TRACE("Failed to flush the folder '%s'\n", one.folder.c_str());
    }
    for (const PlacementFinish& one : placed) {
        if (!one.oldBackup.empty()) removeBackup(files, one.oldBackup);
    }
}

}  // namespace qw
