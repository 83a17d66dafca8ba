#include "release/ReleaseSwitch.h"

#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "base/LocalNames.h"
#include "base/Trace.h"
#include "install/ArchiveUnpacker.h"
#include "install/FilePlacement.h"
#include "install/LocalFile.h"
#include "install/PassNames.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

bool exists(FileSystem& files, const std::string& path) {
    return files.attributes(path).has_value();
}

// A staged file leaves its name only by taking the local name (or, for an archive,
// once it is unpacked): without it, the step has run.
bool stepDone(FileSystem& files, const SwitchStep& step) {
    if (exists(files, step.staged)) return false;
    return step.kind == SwitchStep::Kind::Archive || exists(files, step.localName);
}

// One flush per folder: the renames in it reach the disk together.
void flushFolders(FileSystem& files, const ReleaseJournal& journal) {
    std::set<std::string> flushed;
    for (const SwitchStep& step : journal.steps) {
        const std::string folder = folderOf(step.localName);
        if (!flushed.insert(folder).second) continue;
        if (!files.flushFolder(folder))
            QW_TRACE("Failed to flush the folder '%s'\n", folder.c_str());
    }
}

// The new version goes back to its staged name (kept for the next start) and the old
// one to its own name, from whichever point of the step a kill left.
void takeBackFile(FileSystem& files, const SwitchStep& step) {
    try {
        if (!exists(files, step.staged) && exists(files, step.localName))
            files.rename(step.localName, step.staged);
        if (step.backup.empty() || !exists(files, step.backup)) return;
        if (!exists(files, step.localName)) {
            files.rename(step.backup, step.localName);
        } else if (files.sameFile(step.localName, step.backup)) {
            files.remove(step.backup);  // a second name only
        }
    } catch (const FileError& error) {
        QW_TRACE("Taking back %s: %s\n", step.localName.c_str(), error.what());
    }
}

void takeBack(FileSystem& files, ReleaseJournal& journal) {
    // Said first: a start after a kill from here on goes on taking back, whatever the
    // disk shows.
    journal.phase = ReleaseJournal::Phase::Back;
    if (!saveJournal(files, journal)) QW_TRACE("Failed to record the switch going back\n");
    for (auto step = journal.steps.rbegin(); step != journal.steps.rend(); ++step) {
        if (step->kind == SwitchStep::Kind::File) takeBackFile(files, *step);
    }
    flushFolders(files, journal);
    removeJournal(files);
}

// Whether `step`'s backup is an old version the switch put aside: its name tells the
// old version's size, and a journal read from the disk is only believed where the file
// has it (one its name does not tell, or another file planted under such a name, stays).
bool ownBackup(FileSystem& files, const SwitchStep& step) {
    const std::optional<std::string_view> size = backupSizeText(step.backup, step.localName);
    return size && !size->empty() && localSizeText(files, step.backup) == *size;
}

// `recovered`: the journal was read from the disk rather than written by this switch.
void deleteOldVersions(FileSystem& files, const ReleaseJournal& journal, bool recovered) {
    for (const SwitchStep& step : journal.steps) {
        if (step.backup.empty() || !exists(files, step.backup)) continue;
        if (recovered && !ownBackup(files, step)) continue;
        removeQuietly(files, step.backup);
    }
    removeJournal(files);
}

// Whether a folder of `localName` is a symbolic link or junction: a journal read from the
// disk that names such a path is not one this program wrote to be acted on, as it would
// move or delete files outside the mod folder.
bool throughLink(FileSystem& files, const std::string& localName) {
    for (std::size_t end = 1; end < localName.size(); ++end) {
        if (isPathSeparator(localName[end]) && files.isLink(localName.substr(0, end))) return true;
    }
    return false;
}

// `synced`: the staged file's bytes are known to be on the disk (the journal was
// written after they were); a recovery syncs them again, cheaply, rather than trust a
// file it did not see synced.
bool placeFile(FileSystem& files, const SwitchStep& step, bool synced) {
    std::vector<std::string> backups;
    if (!step.backup.empty()) backups.push_back(step.backup);
    PlacementFinish finish;
    return placeDownloadedFile(files, step.localName, step.staged, backups, finish, synced);
}

// Journals of earlier builds, which unpacked archives inside the switch, may name one.
bool unpackStep(FileSystem& files, const SwitchStep& step) {
    const bool whole = unpackArchive(files, step.staged) == UnpackResult::Unpacked;
    removeQuietly(files, step.staged);
    return whole;
}

SwitchOutcome goForward(FileSystem& files, ReleaseJournal& journal, bool synced,
                        const std::function<void()>& stepRun) {
    SwitchOutcome outcome;
    bool unpacked = false;
    for (const SwitchStep& step : journal.steps) {
        if (stepRun) stepRun();
        const bool archive = step.kind == SwitchStep::Kind::Archive;
        if (stepDone(files, step)) {
            unpacked = unpacked || archive;
            continue;
        }
        if (archive) {
            unpacked = true;
            if (!unpackStep(files, step) && outcome.failedName.empty())
                outcome.failedName = step.localName;
        } else if (!placeFile(files, step, synced)) {
            QW_TRACE("%s could not take its place in the switch\n", step.localName.c_str());
            if (outcome.failedName.empty()) outcome.failedName = step.localName;
            if (!unpacked) {
                takeBack(files, journal);
                outcome.takenBack = true;
                return outcome;
            }
        }
    }
    flushFolders(files, journal);
    // Only the switch that checked the signed index records its release: a journal read
    // back could name any number, and the next signed start records it anyway.
    if (synced && journal.recordsRelease && !saveAcceptedRelease(files, journal.release))
        QW_TRACE("Failed to record release %llu as accepted\n",
                 static_cast<unsigned long long>(journal.release));
    journal.phase = ReleaseJournal::Phase::Done;
    if (!saveJournal(files, journal)) QW_TRACE("Failed to record the switch as done\n");
    deleteOldVersions(files, journal, !synced);
    outcome.switched = true;
    return outcome;
}

}  // namespace

SwitchOutcome runReleaseSwitch(FileSystem& files, ReleaseJournal journal,
                               const SwitchTicker& tick) {
    SwitchOutcome outcome;
    const std::size_t total = journal.steps.size() + 1;
    std::size_t done = 0;
    const auto ticked = [&tick, &done, total] {
        if (tick) tick(++done, total);
    };
    // Every staged byte is on the disk before the journal promises the switch.
    ticked();
    std::vector<std::string> staged;
    staged.reserve(journal.steps.size());
    for (const SwitchStep& step : journal.steps) staged.push_back(step.staged);
    const std::size_t synced = files.syncFiles(staged);
    if (synced < staged.size()) {
        QW_TRACE("Cannot sync %s\n", staged[synced].c_str());
        outcome.failedName = journal.steps[synced].localName;
        outcome.takenBack = true;
        return outcome;
    }
    journal.phase = ReleaseJournal::Phase::Forward;
    if (!saveJournal(files, journal)) {
        outcome.failedName = kJournalFile;
        outcome.takenBack = true;
        return outcome;
    }
    return goForward(files, journal, true, ticked);
}

Recovery recoverReleaseSwitch(FileSystem& files) {
    ReleaseJournal journal;
    switch (loadJournal(files, journal)) {
        case JournalFound::None:
            return Recovery::Nothing;
        case JournalFound::Damaged:
            QW_TRACE("The switch journal is damaged; nothing it names is touched\n");
            removeJournal(files);
            return Recovery::Damaged;
        case JournalFound::Found:
            break;
    }
    for (const SwitchStep& step : journal.steps) {
        if (!throughLink(files, step.localName)) continue;
        QW_TRACE("The switch journal names %s, through a link; nothing it names is touched\n",
                 step.localName.c_str());
        removeJournal(files);
        return Recovery::Damaged;
    }
    switch (journal.phase) {
        case ReleaseJournal::Phase::Done:
            deleteOldVersions(files, journal, true);
            return Recovery::Finished;
        case ReleaseJournal::Phase::Back:
            takeBack(files, journal);
            return Recovery::TakenBack;
        case ReleaseJournal::Phase::Forward:
            break;
    }
    for (const SwitchStep& step : journal.steps) {
        if (!stepDone(files, step) && !exists(files, step.staged)) {
            QW_TRACE("The staged %s is gone; the switch is taken back\n", step.staged.c_str());
            takeBack(files, journal);
            return Recovery::TakenBack;
        }
    }
    const SwitchOutcome outcome = goForward(files, journal, false, nullptr);
    return outcome.takenBack ? Recovery::TakenBack : Recovery::Finished;
}

}  // namespace qw
