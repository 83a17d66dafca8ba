#include "release/StagedFile.h"

#include <cstdint>
#include <optional>

#include "base/FileError.h"
#include "base/Trace.h"
#include "platform/Files.h"

namespace qw {

void removeStagedFile(FileSystem& files, const std::string& path) {
    const std::optional<std::uint32_t> attributes = files.attributes(path);
    if (!attributes || (*attributes & kAttrDirectory)) return;
    if (*attributes & kAttrReadOnly) files.setAttributes(path, *attributes & ~kAttrReadOnly);
    try {
        files.remove(path);
    } catch (const FileError& error) {
        QW_TRACE("%s stays: %s\n", path.c_str(), error.what());
    }
}

void removeStagedFiles(FileSystem& files, const std::vector<StagedFile>& staged) {
    for (const StagedFile& file : staged) removeStagedFile(files, file.temp);
}

}  // namespace qw
