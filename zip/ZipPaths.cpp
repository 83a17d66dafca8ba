#include "zip/ZipPaths.h"

#include "base/LocalNames.h"
#include "base/OwnNames.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"

namespace qw::zip {

std::string relativeItemName(const std::string& name) {
    std::size_t start = 0;
    while (start < name.size() && isPathSeparator(name[start])) ++start;
    return name.substr(start);
}

bool isSafeItemName(const std::string& name) {
    std::string relative = relativeItemName(name);
    if (!relative.empty() && isPathSeparator(relative.back())) relative.pop_back();
    return isSafeLocalName(relative) && ownNameOf(relative) == OwnName::None;
}

void ensureFolders(FileSystem& files, const std::string& baseFolder, const std::string& path) {
    if (path.empty()) return;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (isPathSeparator(path[i])) files.createFolder(baseFolder + path.substr(0, i));
    }
    files.createFolder(baseFolder + path);
}

namespace {

// A "<target>.qwpart" that exists is what a run that was stopped mid-item left
// behind: our own name, so it is removed when nobody holds it open (a read-only
// item leaves a read-only one). One that another opener holds stays.
bool reclaimLeftover(FileSystem& files, const std::string& path) {
    const std::optional<std::uint32_t> attributes = files.attributes(path);
    if (!attributes || (*attributes & kAttrDirectory)) return false;
    if (*attributes & kAttrReadOnly) {
        if (!files.open(path, FileOpenOptions::readExclusive())) return false;
        files.setAttributes(path, 0);
    }
    return removeQuietly(files, path);
}

}  // namespace

std::string temporaryPathFor(FileSystem& files, const std::string& targetPath) {
    const std::size_t limit = files.maxPathLength();
    auto isFree = [&](const std::string& path) {
        return files.pathLength(path) <= limit && !files.attributes(path).has_value();
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string candidate = targetPath + ".qwpart";
        if (attempt > 0) candidate += std::to_string(attempt);
        if (files.pathLength(candidate) > limit) break;
        if (isFree(candidate) || reclaimLeftover(files, candidate)) return candidate;
    }
    // Near the length limit: a name of the target's own length, its first letter
    // swapped for a marker.
    std::size_t nameStart = targetPath.size();
    while (nameStart > 0 && !isPathSeparator(targetPath[nameStart - 1])) --nameStart;
    if (nameStart == targetPath.size()) return std::string();
    for (char marker : std::string("~#_0123456789")) {
        if (targetPath[nameStart] == marker) continue;
        std::string candidate = targetPath;
        candidate[nameStart] = marker;
        if (isFree(candidate)) return candidate;
    }
    return std::string();
}

}  // namespace qw::zip
