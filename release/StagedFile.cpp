/*
 * Clears staged files from the disk, one path or a whole list, passing over a path that is missing
 * or names a folder.
 */
#include "release/StagedFile.h"

#include <cstdint>
#include <optional>

#include "platform/Files.h"
#include "platform/QuietRemove.h"

namespace qw {

void removeStagedFile(FileSystem& files, const std::string& path) {
    const std::optional<std::uint32_t> attributes = files.attributes(path);
    if (!attributes || (*attributes & kAttrDirectory)) return;
    // Windows refuses to delete a read-only file, so that one bit is cleared and the others are
    // kept.
    if (*attributes & kAttrReadOnly) files.setAttributes(path, *attributes & ~kAttrReadOnly);
    removeQuietly(files, path);
}

void removeStagedFiles(FileSystem& files, const std::vector<StagedFile>& staged) {
    for (const StagedFile& file : staged) removeStagedFile(files, file.temp);
}

}  // namespace qw
