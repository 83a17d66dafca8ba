#pragma once

#include <string>
#include <vector>

namespace qw {

class FileSystem;

// At most four put-aside attempts: the counter starts at 1 and runs while below 5.
constexpr int kAttemptLimit = 5;

// A backup name already taken by a file that can be opened for writing is worth
// trying past; a free name or one held by a read-only or busy file ends the attempts.
bool takenByWritableFile(FileSystem& files, const std::string& path);

// What a placement leaves to finishPlacements: the folder whose names changed, and
// the backup name of the old version to delete once it is flushed ("" for none).
struct PlacementFinish {
    std::string folder;
    std::string oldBackup;
};

// Puts a downloaded new version, complete under `temp`, in the place of `localName`.
// At no moment is `localName` missing or half written, also across a power cut: the
// new version is synced before it takes the name, the name changes over in one step
// while the current version keeps a second name (the first of `backups`, then the
// next as the put-aside attempts go on), and that second name goes only after the
// folder has been flushed (finishPlacements, once for many files: each flush waits
// for the disk). Where a file system has no second names, or the system will not let
// a move replace the current version while it is in use (a running program on
// Windows), the current version is moved aside, the new one takes the name right
// after (both moves written through), and the old one is put back when the new one
// cannot take the name.
//
// A backup name that is only a second name of the current version, the leftover of
// a swap that was killed before the replace, is dropped before it is tried.
//
// What stays behind where a step fails is what the put-aside always left: an old
// version that cannot be deleted under its backup name, a new version that cannot
// take the name under `temp`. A read-only current version stays read-only under its
// backup name. Returns whether the new version has the name. `synced`: the caller has
// synced `temp` already.
bool placeDownloadedFile(FileSystem& files, const std::string& localName, const std::string& temp,
                         const std::vector<std::string>& backups, PlacementFinish& finish,
                         bool synced = false);

// Flushes the folders of `placed`, then deletes their old versions where it can.
void finishPlacements(FileSystem& files, const std::vector<PlacementFinish>& placed);

}  // namespace qw
