#pragma once

#include <string>
#include <string_view>

#include "base/FileError.h"
#include "base/Trace.h"
#include "platform/Files.h"

namespace qw {

// Removes `path` where a file that stays costs nothing but its space: a leftover, a
// discarded download, an old version. A failure is traced as "<what> stays: <error>",
// `what` being the caller's words for the file (the path when it gives none), and is
// not thrown. True when the file is gone by this removal; false when the removal
// failed, also for a file that was not there: a caller to whom that counts as gone
// asks the file system.
inline bool removeQuietly(FileSystem& files, const std::string& path, std::string_view what = {}) {
    try {
        files.remove(path);
        return true;
    } catch (const FileError& error) {
        if (what.empty()) what = path;
        QW_TRACE("%.*s stays: %s\n", static_cast<int>(what.size()), what.data(), error.what());
        return false;
    }
}

}  // namespace qw
