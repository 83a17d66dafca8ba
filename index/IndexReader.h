#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/OwnNames.h"
#include "index/IndexLines.h"

namespace qw {

class File;
class FileSystem;

// The first line of the index (downloaded into kIndexFileName, base/OwnNames.h).
constexpr const char* kIndexHeader = "QUELLWIND_HEADER";
// The most bytes an index may have, downloaded or read: some hundred thousand
// records. It bounds what a refused index costs before its signature is checked.
constexpr std::uint64_t kIndexByteLimit = 16 * 1024 * 1024;

// One three-line record of the update index, each field exactly as read.
struct IndexEntry {
    std::string url;
    std::string localName;
    std::string expectedSize;
};

// One record as views into the reader's bytes, valid while the reader keeps them.
struct IndexRecord {
    std::string_view url;
    std::string_view localName;
    std::string_view expectedSize;
};

// Whether the pass may install an entry under `localName`: a name the one rule of
// base/LocalNames.h accepts that is none of the run's own. The index arrives over
// plain HTTP, so a name that climbs out (say "..\Bin\Painkiller.exe") is refused
// rather than handed to the file system; quellwind-index refuses to list any name
// refused here.
bool isInstallableName(const std::string& localName);

// An entry whose local name contains the lower-case text ".zip" anywhere is unpacked
// instead of installed ("Manual.ZIP" is a plain file).
inline bool isArchive(std::string_view localName) {
    return localName.find(".zip") != std::string_view::npos;
}

// The one out-of-date test: the texts differ byte for byte (also in length).
bool isOutOfDate(const std::string& localSize, const IndexEntry& entry);

// The record's fields as text of their own.
IndexEntry entryOf(const IndexRecord& record);

// The entry's size as a number; nothing when its text is not plain decimal digits.
std::optional<std::uint64_t> listedSize(const IndexEntry& entry);

// Reads the index forward only. The file stays open, not shared, from load() until
// the reader goes, so nothing else can change it during the downloads in between. Its
// bytes are read once, at load(), before any of them is looked at: a signature is
// checked against exactly them, and the lines come from them.
class IndexReader {
  public:
    enum class LoadResult {
        Loaded,
        CannotOpen,  // absent, read-only or held open elsewhere
        TooLarge,    // longer than kIndexByteLimit: nothing of it is kept
    };
    enum class StartResult {
        Entries,      // header matched and a first URL follows
        WrongHeader,  // first line is not exactly the header
        NoEntries,    // the line after the header is empty or the file ends there
    };

    IndexReader();
    ~IndexReader();
    IndexReader(const IndexReader&) = delete;
    IndexReader& operator=(const IndexReader&) = delete;

    // Opens `path` and reads its bytes. Throws FileError when they cannot be read.
    LoadResult load(FileSystem& files, const std::string& path);
    // After load(): reads the header and the first URL. Called again, it starts the
    // records over, so a pass can walk them more than once without keeping them.
    StartResult start();

    // The next entry, or false at the end of the list (an empty line where a URL
    // belongs, or the end of the file). The URL after an entry is read only when the
    // following entry is asked for.
    bool next(IndexEntry& entry);
    bool next(IndexRecord& record);

    // The lines after the empty line that ends the entry list, up to the end of the
    // text (none when the list ran to the end of the file). Only once next() has
    // returned false, or start() found no entries.
    std::vector<std::string> trailer();
    // The same lines as text, a view into the reader's bytes.
    std::string_view trailerText() const;

    // The index file's bytes as read at load(): what its signature covers.
    const std::string& bytes() const { return bytes_; }
    // Its text in UTF-8, which the records, the trailer and their views come from: the
    // bytes themselves unless the system's code page makes them other text.
    std::string_view text() const { return converted_ ? text_ : bytes_; }

    // Every record, in order, as views into the reader's text: a pass walks them once
    // and keeps them while the reader keeps its bytes. Starts the records over.
    std::vector<IndexRecord> records();

    // Closes the index file; a failing close is ignored (the file was only read). The
    // bytes stay: start() walks them again.
    void close();

  private:
    std::unique_ptr<File> file_;
    std::string bytes_;
    std::string text_;  // only when converted_
    bool converted_ = false;
    IndexLines lines_;
    bool started_ = false;
    std::string_view url_;
    bool firstEntry_ = true;
    bool ended_ = false;
};

}  // namespace qw
