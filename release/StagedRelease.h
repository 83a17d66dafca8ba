#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "install/EntryHandler.h"
#include "release/StagedFile.h"

namespace qw {

class FileSystem;
class PassNames;
class SwitchProgress;

// The release an index with a manifest lists: its number, the one this mod folder holds
// (0 when none is recorded), and whether the switch records it as accepted.
struct ReleaseNumbers {
    std::uint64_t release = 0;
    std::uint64_t accepted = 0;
    bool record = false;
};

// How a switch is told to the player.
struct SwitchReports {
    // Why the release was not installed: an error box on Windows, standard error on
    // Linux.
    std::function<void(const std::string& text)> showError;
    // That the switch starts and ends (a line on a terminal); none: nothing is told.
    std::function<void(const std::string& text)> showStatus;
    // Shows the switch as it runs, in a window; none: nothing is.
    SwitchProgress* progress = nullptr;
};

// Switches the staged files in as one release (ReleaseSwitch.h), telling the player
// when it starts and ends; a switch that failed and was taken back is told as a
// release not installed. Returns whether every step took its place.
bool switchStagedRelease(FileSystem& files, PassNames& names, const std::vector<StagedFile>& staged,
                         const ReleaseNumbers& numbers, const SwitchReports& reports);

// "Release N was not installed: why. The files are still release M."
std::string notInstalledText(const ReleaseNumbers& numbers, const std::string& why);

// Why a release names too many files to be one (ReleaseBounds.h), for notInstalledText.
std::string tooManyNamesText();

// Why staging ended, for notInstalledText.
std::string stagingFailureText(const EntryFailure& failure, const std::string& localName);

}  // namespace qw
