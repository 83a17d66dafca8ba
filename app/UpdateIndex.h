#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/OwnNames.h"
#include "platform/Sha256.h"

namespace qw {

class File;
class FileSystem;
class HashCache;
class TextLineReader;

// The first line of the index (downloaded into kIndexFileName, base/OwnNames.h).
constexpr const char* kIndexHeader = "QUELLWIND_HEADER";

// One three-line record of the update index, each field exactly as read.
struct IndexEntry {
    std::string url;
    std::string localName;
    std::string expectedSize;
};

// The local file's length in decimal, or "" when it cannot be opened (absent, no
// access, held open elsewhere) or its length cannot be measured. The length is the full
// 64-bit value, so files of 2 GiB and more get their true size.
std::string localSizeText(FileSystem& files, const std::string& localName);

// Whether the pass may install an entry under `localName`: a name the one rule of
// base/LocalNames.h accepts that is none of the run's own. The index arrives over
// plain HTTP, so a name that climbs out (say "..\Bin\Painkiller.exe") is refused
// rather than handed to the file system; quellwind-index refuses to list any name
// refused here.
bool isInstallableName(const std::string& localName);

// The one out-of-date test: the texts differ byte for byte (also in length).
bool isOutOfDate(const std::string& localSize, const IndexEntry& entry);

// A local file as the out-of-date test sees it, from one open: its size text (as
// localSizeText gives it) and, when that equals `expectedSize` and a hash is listed,
// whether its content's SHA-256 differs from the listed one (read through `hashes`;
// a file that cannot be read counts as different).
struct LocalState {
    std::string sizeText;
    bool contentDiffers = false;
};
LocalState inspectLocalFile(FileSystem& files, const std::string& localName,
                            const std::string& expectedSize, const Sha256Digest* expected,
                            HashCache* hashes);

// Reads the index forward only. The file stays open, not shared, from open() until
// the reader goes, so nothing else can change it during the downloads in between. Its
// bytes are read once, at open(): the lines come from them, and a signature is checked
// against exactly them.
class IndexReader {
  public:
    enum class OpenResult {
        Entries,      // header matched and a first URL follows
        CannotOpen,   // absent, read-only or held open elsewhere
        WrongHeader,  // first line is not exactly the header
        NoEntries,    // the line after the header is empty or the file ends there
    };

    IndexReader();
    ~IndexReader();
    IndexReader(const IndexReader&) = delete;
    IndexReader& operator=(const IndexReader&) = delete;

    // Opens `path` and reads the header and the first URL. Throws FileError when a
    // line cannot be read.
    OpenResult open(FileSystem& files, const std::string& path);

    // The next entry, or false at the end of the list (an empty line where a URL
    // belongs, or the end of the file). The URL after an entry is read only when the
    // following entry is asked for. Throws FileError when a line cannot be read.
    bool next(IndexEntry& entry);

    // The lines after the empty line that ends the entry list, up to the end of the
    // text (none when the list ran to the end of the file). Only once next() has
    // returned false, or open() found no entries.
    std::vector<std::string> trailer();

    // The index file's bytes as read at open().
    const std::string& bytes() const { return bytes_; }

    // Closes the index file; a failing close is ignored (the file was only read).
    void close();

  private:
    std::unique_ptr<File> file_;
    std::string bytes_;
    std::unique_ptr<TextLineReader> lines_;
    std::string url_;
    bool firstEntry_ = true;
    bool ended_ = false;
};

}  // namespace qw
