#pragma once

#include <cstdint>

namespace qw {

class FileSystem;

// The highest release number this mod folder has accepted, kept in .quellwind/state
// so an older signed index (a replayed one) is refused. 0 when none was recorded, or
// when the file is absent or garbled.
constexpr const char* kStateFile = ".quellwind/state";

std::uint64_t loadAcceptedRelease(FileSystem& files);
// Written to a temporary name and moved over the old file. False on failure.
bool saveAcceptedRelease(FileSystem& files, std::uint64_t release);

}  // namespace qw
