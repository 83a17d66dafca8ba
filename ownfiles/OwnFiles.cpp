#include "ownfiles/OwnFiles.h"

#include "base/Trace.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"

namespace qw {

std::optional<std::string> readSmallFile(FileSystem& files, const std::string& path,
                                         std::size_t limit) {
    OpenedFile opened = files.open(path, FileOpenOptions::readExclusive());
    if (!opened) return std::nullopt;
    try {
        std::string bytes;
        char buffer[16 * 1024];
        for (;;) {
            const std::size_t got = opened.file->read(buffer, sizeof buffer);
            if (got == 0) return bytes;
            if (bytes.size() + got > limit) return std::nullopt;
            bytes.append(buffer, got);
        }
    } catch (const FileError& error) {
        QW_TRACE("Failed to read %s: %s\n", path.c_str(), error.what());
        return std::nullopt;
    }
}

bool writeReplacing(FileSystem& files, const std::string& path, const std::string& bytes) {
    if (path.rfind(std::string(kOwnFolder) + "/", 0) == 0) {
        files.createFolder(kOwnFolder);  // false when it exists already
    }
    const std::string temp = path + ".tmp";
    OpenedFile opened = files.open(temp, FileOpenOptions::createExclusive());
    if (!opened) {
        QW_TRACE("Failed to create %s, Error:%d\n", temp.c_str(), static_cast<int>(opened.error));
        return false;
    }
    try {
        // The bytes reach the disk before the name does, and the name before the
        // caller relies on it: a power cut leaves the old file or the new one.
        opened.file->write(bytes.data(), bytes.size());
        opened.file->sync();
        opened.file->close();
        files.replace(temp, path);
        if (!files.flushFolder(folderOf(path)))
            QW_TRACE("Failed to flush the folder of %s\n", path.c_str());
        return true;
    } catch (const FileError& error) {
        QW_TRACE("Failed to write %s: %s\n", path.c_str(), error.what());
    }
    opened.file.reset();
    removeQuietly(files, temp);
    return false;
}

}  // namespace qw
