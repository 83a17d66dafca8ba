#pragma once

#include <cstdint>
#include <optional>

namespace qw {

class FileSystem;

// The highest release number this mod folder has accepted, kept in .quellwind/state
// so an older signed index (a replayed one) is refused. 0 when none was recorded (no
// file there). A file that is there but cannot be read, or does not read as a state,
// gives nothing: the floor it kept is unknown, and guessing it lower would let a
// replayed release in, so the caller refuses instead.
constexpr const char* kStateFile = ".quellwind/state";

std::optional<std::uint64_t> loadAcceptedRelease(FileSystem& files);
// Written durably to a temporary name and moved over the old file. False on failure.
bool saveAcceptedRelease(FileSystem& files, std::uint64_t release);

}  // namespace qw
