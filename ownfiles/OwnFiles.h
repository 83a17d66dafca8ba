#pragma once

#include <optional>
#include <string>

#include "base/OwnNames.h"

namespace qw {

class FileSystem;

// Quellwind's own files in the mod folder (below kOwnFolder, base/OwnNames.h). None
// of them may ever make a pass fail: one that is absent, unreadable or garbled reads as
// empty.

// The whole file at `path` (read, not shared), or nothing when it cannot be opened or
// read or is larger than `limit` bytes.
std::optional<std::string> readSmallFile(FileSystem& files, const std::string& path,
                                         std::size_t limit);

// Writes `bytes` to `path` + ".tmp", syncs it, moves that over `path` and flushes the
// folder, so that neither a crash nor a power cut leaves half a file: the old one or
// the new one. Creates the own folder when
// `path` lies in it. False when any step failed (the temporary file is then removed).
bool writeReplacing(FileSystem& files, const std::string& path, const std::string& bytes);

}  // namespace qw
