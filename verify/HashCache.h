#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/Sha256.h"

namespace qw {

class File;
struct FileStatus;
class FileSystem;

// SHA-256 of local files, remembered in .quellwind/hashes by local name, size and
// modification time, so a start over many current files hashes only those that
// changed. Only the entries asked for or remembered during a pass are written back.
constexpr const char* kHashCacheFile = ".quellwind/hashes";

class HashCache {
  public:
    explicit HashCache(FileSystem& files) : files_(files) {}

    // Reads the cache file; lines that cannot be read are skipped, and a missing or
    // garbled file leaves the cache empty.
    void load();

    // The hash of local file `name`, open in `file` with the given status: from the
    // cache when size and modification time match, otherwise read and hashed. Nothing
    // when the file cannot be read.
    std::optional<Sha256Digest> hashOf(const std::string& name, File& file,
                                       const FileStatus& status);

    // Records the hash of local file `name` known from elsewhere (a download checked as
    // it arrived), with the file's size and time as they are now.
    void remember(const std::string& name, const Sha256Digest& digest);

    // Writes the entries of this pass when they differ from what was loaded.
    bool save();

    // How many files were read and hashed in this pass (benchmarks and tests).
    std::size_t filesHashed() const { return filesHashed_; }

  private:
    struct Entry {
        std::uint64_t size = 0;
        std::uint64_t modified = 0;
        Sha256Digest digest{};
    };

    FileSystem& files_;
    std::map<std::string, Entry> loaded_;
    std::map<std::string, Entry> used_;
    bool changed_ = false;
    std::size_t filesHashed_ = 0;
};

// Hashes the rest of `file` from its current position. Throws FileError; null digest
// when the platform has no SHA-256.
std::optional<Sha256Digest> hashFileContent(File& file);

}  // namespace qw
