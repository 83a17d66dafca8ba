#pragma once

#include <string>

namespace qw {

class FileSystem;

enum class UnpackResult {
    Unpacked,    // every item was written
    CannotOpen,  // not readable as a zip archive (also when the file is gone)
    ItemFailed,  // at least one item could not be described or written
};

// Writes every item of the archive `archivePath` below the current folder, in item
// order, replacing files of the same names. A failing item does not stop the items
// after it; what was written stays written.
UnpackResult unpackArchive(FileSystem& files, const std::string& archivePath);

}  // namespace qw
