/*
 * Chooses the local file a delta update starts from and pairs it with the block map's URL and
 * hash. A plain file uses the player's version under its local name, an archive the copy in the
 * download cache. Nothing comes back when there is no usable base, and the fetch plan then simply
 * has no delta.
 */
#include "install/DeltaBase.h"

#include "base/FileError.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "index/BesideIndex.h"
#include "index/IndexReader.h"
#include "platform/Files.h"
#include "verify/HashCache.h"

namespace qw {

std::string blockMapUrl(const std::string& indexUrl, const std::string& path) {
    return besideIndex(indexUrl, path);
}

std::optional<DeltaSource> deltaSourceFor(FileSystem& files, DownloadCache* cache,
                                          const IndexEntry& entry, bool archive,
                                          const std::string& localSize,
                                          const Sha256Digest& expected,
                                          const Manifest::BlockMapRef& map,
                                          const std::string& indexUrl) {
    DeltaSource delta{blockMapUrl(indexUrl, map.path), map.sha256, std::string()};
    if (!archive) {
        // An empty size stands for no readable current version, so there is nothing to build on.
        if (localSize.empty()) return std::nullopt;
        delta.basePath = entry.localName;
        return delta;
    }
    if (!cache) return std::nullopt;
    const std::optional<KeptFile> copy = cache->archiveCopy(entry.localName, entry.url);
    if (!copy) return std::nullopt;
    // Read once more here, but an archive is read whole at every start anyway to be
    // unpacked.
    OpenedFile opened = files.open(copy->dataPath, FileOpenOptions::readShared());
    if (!opened) return std::nullopt;
    try {
        const std::optional<Sha256Digest> digest = hashFileContent(*opened.file);
        // A copy that already has the expected hash needs no delta, and one without a digest
        // cannot serve as a base.
        if (!digest || *digest == expected) return std::nullopt;
    } catch (const FileError& error) {
        QW_TRACE("Failed to read the kept copy of %s: %s\n", entry.localName.c_str(), error.what());
        return std::nullopt;
    }
    delta.basePath = copy->dataPath;
    return delta;
}

}  // namespace qw
