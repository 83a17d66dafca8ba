#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/EntryInstaller.h"

namespace qw {

class PassNames;
struct UpdateServices;

// The release an index with a manifest lists: its number, the one this mod folder holds
// (0 when none is recorded), and whether the switch records it as accepted.
struct ReleaseNumbers {
    std::uint64_t release = 0;
    std::uint64_t accepted = 0;
    bool record = false;
};

// Switches the staged files in as one release (ReleaseSwitch.h), telling the player
// when it starts and ends; a switch that failed and was taken back is told as a
// release not installed. Returns whether every step took its place.
bool switchStagedRelease(UpdateServices& services, PassNames& names,
                         const std::vector<EntryInstaller::Staged>& staged,
                         const ReleaseNumbers& numbers);

// "Release N was not installed: why. The files are still release M."
std::string notInstalledText(const ReleaseNumbers& numbers, const std::string& why);

// Why staging ended, for notInstalledText.
std::string stagingFailureText(const EntryInstaller::Failure& failure,
                               const std::string& localName);

}  // namespace qw
