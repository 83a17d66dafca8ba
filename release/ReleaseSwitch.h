#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "release/ReleaseJournal.h"

namespace qw {

class FileSystem;

// The switch from the release the mod folder holds to one whose out-of-date files all
// wait, whole and checked, under their staged names: the way a database commits. The
// journal naming every step is on the disk before the first rename; each file (a
// download or an archive's item) then takes its name as a placement does
// (install/FilePlacement.h: the old version keeps a second name); the release becomes the
// accepted one last; the old versions go only once the journal says the switch is
// done, and the journal goes after them.
//
// A step that fails (a file the game holds open) takes back the steps done so far: the
// old release stays whole and the staged files stay for the next start. (A journal of
// an earlier build may name an archive to unpack in the switch; past one there is no
// way back, so such a switch goes on and tells the failed name.)
struct SwitchOutcome {
    bool switched = false;   // the switch ran to its end (see failedName)
    bool takenBack = false;  // nothing changed: the old release is whole
    std::string failedName;  // the local name of the step that failed, "" when none
};

// Told as each of the switch's steps + 1 units of work begins (the staged files synced,
// then each step), with its number from 1.
using SwitchTicker = std::function<void(std::size_t unit, std::size_t total)>;

SwitchOutcome runReleaseSwitch(FileSystem& files, ReleaseJournal journal,
                               const SwitchTicker& tick = nullptr);

// Every pass starts here, before the network: a switch that a kill or a power cut cut
// short is finished where every step not done still has its staged file, and taken
// back where one has lost it or the switch was already going back. A journal that is
// not one this program wrote is removed and nothing else is touched.
enum class Recovery { Nothing, Finished, TakenBack, Damaged };
Recovery recoverReleaseSwitch(FileSystem& files);

}  // namespace qw
