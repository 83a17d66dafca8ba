/*
 * Makes the block map of one release file, stores it below the index's folder and returns the
 * reference the manifest needs. The bytes that are hashed are the very bytes that are written, and
 * the folder is made before writeWholeFile puts its temporary there.
 */
#include "programs/index/PublishMaps.h"

#include <filesystem>
#include <system_error>

#include "base/Encoding.h"
#include "base/FileError.h"
#include "delta/BlockMap.h"
#include "platform/Files.h"
#include "programs/index/Publish.h"

namespace qw::index {

std::optional<Manifest::BlockMapRef> publishBlockMap(const std::string& path, std::uint64_t size,
                                                     const Sha256Digest& sha256,
                                                     const std::string& indexFolder,
                                                     std::string& error) {
    OpenedFile opened = systemFileSystem().open(path, FileOpenOptions::readShared());
    if (!opened) {
        error = "cannot read it";
        return std::nullopt;
    }
    std::optional<BlockMap> map;
    try {
        map = buildBlockMap(*opened.file, size);
    } catch (const FileError& failure) {
        error = std::string("cannot read it: ") + failure.what();
        return std::nullopt;
    }
    if (!map) {
        error = "it changed while it was read";
        return std::nullopt;
    }
    const std::string bytes = blockMapBytes(*map);
    Manifest::BlockMapRef ref;
    // Two hashes are in play: the name carries that of the release file, while ref.sha256 is that
    // of the map itself.
    ref.path = std::string(kBlockMapFolder) + "/" + toHex(sha256.data(), sha256.size()) + ".qwmap";
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(bytes.data(), bytes.size());
    ref.sha256 = hasher->finish();

    const std::filesystem::path folder = std::filesystem::path(indexFolder) / kBlockMapFolder;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // The error code decides, not the return value: create_directories returns false for a folder
    // that already exists, which is no failure.
    if (made) {
        error = "cannot make the folder " + folder.string() + ": " + made.message();
        return std::nullopt;
    }
    if (!writeWholeFile((std::filesystem::path(indexFolder) / ref.path).string(), bytes, error))
        return std::nullopt;
    return ref;
}

}  // namespace qw::index
