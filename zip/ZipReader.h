#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zip/ZipResult.h"

// The zip reader. Every operation returns a ZipResult (Open also gives no reader).
namespace qw {

class FileSystem;

// One item of an archive. For index -1 `index` holds the item count instead and
// every other field is empty or 0.
struct ZipEntryInfo {
    std::int32_t index = 0;
    std::string name;              // UTF-8, from the code page unless marked UTF-8
    std::uint32_t attributes = 0;  // kAttrReadOnly, kAttrHidden, ... (platform/Files.h)
    std::uint64_t accessTime = 0;  // FILETIME units, UTC
    std::uint64_t creationTime = 0;
    std::uint64_t modificationTime = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
};

// Reads one zip archive and extracts its items below the folder that was current
// when it was opened. Every operation but Open accepts "no reader" (a failed Open)
// and then returns FaultyArguments without any other effect.
class ZipReader {
  public:
    // A reader, or none with `result` = FileOpenFailed.
    static std::unique_ptr<ZipReader> Open(FileSystem& files, const std::string& fileName,
                                           ZipResult* result = nullptr);
    // `info` is written only on Success.
    static ZipResult GetEntryInfo(ZipReader* reader, std::int32_t index, ZipEntryInfo& info);
    // How an item reaches its file. InPlace: written under a part name beside the
    // target and moved over it whole, so the target is never seen half written.
    // Staged: written straight into the target (created, or emptied), for a name that
    // nothing reads before it is whole and synced; removed again when the item fails.
    enum class Write { InPlace, Staged };
    static ZipResult ExtractToFile(ZipReader* reader, std::int32_t index,
                                   const std::string& targetName, Write how = Write::InPlace);
    // Closes the archive file and releases the reader (`reader` becomes empty).
    static ZipResult Close(std::unique_ptr<ZipReader>& reader);

    virtual ~ZipReader() = default;

  protected:
    ZipReader() = default;
};

}  // namespace qw
