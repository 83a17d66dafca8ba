/*
 * Turns a list of staged files into a switch journal, runs it and puts the outcome into words for
 * the player. switchStagedRelease picks a backup name for each file, hands the journal to
 * runReleaseSwitch and reports through whichever callbacks are set. The text functions build the
 * reasons that notInstalledText wraps into a full message.
 */
#include "release/StagedRelease.h"

#include <optional>

#include "base/Strings.h"
#include "install/PassNames.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"
#include "release/ReleaseBounds.h"
#include "release/ReleaseSpace.h"
#include "release/ReleaseSwitch.h"
#include "release/SwitchProgress.h"

namespace qw {
namespace {

// The first of the current version's backup names that is free, once a second name a
// killed placement left is dropped; "" for a new file, or when every one is taken (the
// step then fails and the switch is taken back rather than lose a file of the player's).
std::string freeBackup(FileSystem& files, PassNames& names, const StagedFile& one) {
    if (!files.attributes(one.localName)) return std::string();
    for (const std::string& backup : names.backups(one.localName, one.localSize)) {
        if (!files.attributes(backup)) return backup;
        // A different file under this name is left alone and the next name is tried. A second name
        // of the current version holds nothing of its own, so it can go and the name be used
        // again.
        if (!files.sameFile(one.localName, backup)) continue;
        if (removeQuietly(files, backup, "The second name " + backup)) return backup;
    }
    return std::string();
}

}  // namespace

bool switchStagedRelease(FileSystem& files, PassNames& names, const std::vector<StagedFile>& staged,
                         const ReleaseNumbers& numbers, const SwitchReports& reports) {
    ReleaseJournal journal;
    journal.release = numbers.release;
    journal.recordsRelease = numbers.record;
    for (const StagedFile& one : staged) {
        SwitchStep step;
        step.localName = one.localName;
        step.staged = one.temp;
        // Chosen for every step before the switch begins, because the journal has to name the
        // backups before the first rename.
        step.backup = freeBackup(files, names, one);
        journal.steps.push_back(std::move(step));
    }
    const std::string running = loadFormatted(
        IDS_SWITCH_RUNNING, {std::to_string(numbers.release), std::to_string(staged.size())});
    if (reports.showStatus) reports.showStatus(running);
    SwitchProgress* progress = reports.progress;
    SwitchTicker tick;
    if (progress) {
        progress->started(running);
        // The units are one more than the files: three staged files give four, the sync first and
        // then each placement.
        tick = [progress](std::size_t unit, std::size_t units) { progress->advanced(unit, units); };
    }
    const SwitchOutcome outcome = runReleaseSwitch(files, std::move(journal), tick);
    // Ended whichever way the switch went, and before an error is shown.
    if (progress) progress->ended();
    if (outcome.takenBack) {
        if (reports.showError)
            reports.showError(
                notInstalledText(numbers, loadFormatted(IDS_REASON_IN_USE, {outcome.failedName})));
        return false;
    }
    if (reports.showStatus)
        reports.showStatus(loadFormatted(IDS_SWITCH_DONE, {std::to_string(numbers.release)}));
    // A switch can run to its end and still name a step that failed; it is then told as done, but
    // the result is false.
    return outcome.failedName.empty();
}

std::string tooManyNamesText() {
    return loadFormatted(
        IDS_REASON_TOO_MANY_NAMES,
        {std::to_string(kReleaseNameLimit), std::to_string(kReleaseNameBytes / (1024 * 1024))});
}

std::string notInstalledText(const ReleaseNumbers& numbers, const std::string& why) {
    // With no accepted release on record there is no number to say the files are still at, so this
    // text leaves it out.
    if (numbers.accepted == 0)
        return loadFormatted(IDS_RELEASE_NOT_INSTALLED_UNCHANGED,
                             {std::to_string(numbers.release), why});
    return loadFormatted(IDS_RELEASE_NOT_INSTALLED,
                         {std::to_string(numbers.release), why, std::to_string(numbers.accepted)});
}

std::string stagingFailureText(const EntryFailure& failure, const std::string& localName) {
    using Kind = EntryFailure::Kind;
    switch (failure.kind) {
        case Kind::Mismatch:
            return loadFormatted(IDS_REASON_MISMATCH, {localName});
        case Kind::NotUnpacked:
            return loadFormatted(IDS_REASON_NOT_UNPACKED, {localName});
        case Kind::NoSpace:
            return loadFormatted(IDS_REASON_NO_SPACE, {megabytesText(failure.needed, true),
                                                       megabytesText(failure.free, false)});
        case Kind::TooManyNames:
            return tooManyNamesText();
        case Kind::CaseTwins:
            return loadFormatted(IDS_REASON_CASE_TWINS, {failure.twin, failure.otherTwin});
        // With no default label, a compiler can warn when a new kind is not handled; these two
        // share the general text below.
        case Kind::None:
        case Kind::NotDownloaded:
            break;
    }
    return loadFormatted(IDS_REASON_NOT_DOWNLOADED, {localName});
}

}  // namespace qw
