#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ByteSource.h"
#include "base/FileError.h"

// The file layer. One rule for how it reports a failure:
// - a step that moves, links or removes a file (rename, replace, link, remove) or works
//   on an open one (read, write, seek, length, modificationTime, sync, close) throws
//   FileError with the
//   operating system's error code, as does writing out gathered bytes wherever it
//   happens. The callers catch it around the steps that may fail;
// - opening a file, and asking or preparing the file system, answer with a value:
//   open gives an OpenedFile holding the file or the error code; createFolder,
//   flushFolder, setAttributes and setTimes (for the times themselves) give false;
//   attributes gives nothing; currentFolder gives ""; lock gives its LockResult;
//   sameFile gives false.
// Durability: a rename, replace or link is on the disk once the folder holding the new
// name has been flushed (flushFolder); a file's bytes once it has been synced.
namespace qw {

// Windows file attribute bits; the Linux layer maps them onto the file mode.
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrSystem = 0x04;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;

enum class FileAccess { Read, Write, ReadWrite };

// None: no other opener at all while this one holds the file. Read: others may open
// it for reading, but not for writing.
enum class FileShare { None, Read };

// OpenExisting fails when the file is absent. CreateAlways creates the file, or
// truncates an existing one to length 0.
enum class FileCreate { OpenExisting, CreateAlways };

struct FileOpenOptions {
    FileAccess access = FileAccess::Read;
    FileShare share = FileShare::None;
    FileCreate create = FileCreate::OpenExisting;
    // Attribute bits for a file that CreateAlways makes (kAttrReadOnly, ...).
    std::uint32_t attributes = 0;
    // When not 0, writes are gathered into a buffer of this size and reach the
    // operating system when it is full, at setTimes and at close.
    std::size_t gatherBytes = 0;

    // The combinations the program opens with. "Exclusive": no other opener while
    // this one holds the file; "shared read": others may read it meanwhile.
    static FileOpenOptions readExclusive() {
        return {FileAccess::Read, FileShare::None, FileCreate::OpenExisting};
    }
    static FileOpenOptions readShared() {
        return {FileAccess::Read, FileShare::Read, FileCreate::OpenExisting};
    }
    static FileOpenOptions writeExclusive() {
        return {FileAccess::Write, FileShare::None, FileCreate::OpenExisting};
    }
    static FileOpenOptions readWriteExclusive() {
        return {FileAccess::ReadWrite, FileShare::None, FileCreate::OpenExisting};
    }
    // Created, or truncated when it exists, with `attributes` for a new file.
    static FileOpenOptions createExclusive(std::uint32_t attributes = 0) {
        return {FileAccess::Write, FileShare::None, FileCreate::CreateAlways, attributes};
    }
    // Created or truncated; others may read it while it is written.
    static FileOpenOptions createSharedRead(std::size_t gatherBytes = 0) {
        return {FileAccess::Write, FileShare::Read, FileCreate::CreateAlways, 0, gatherBytes};
    }
};

// File times in FILETIME units: 100-nanosecond intervals since 1601-01-01 UTC.
// A value of 0 leaves that time unchanged. Linux has no settable creation time and
// drops it.
struct FileTimes {
    std::uint64_t creation = 0;
    std::uint64_t access = 0;
    std::uint64_t modification = 0;
};

enum class SeekFrom { Begin, Current, End };

// A file's length and last modification time, taken together.
struct FileStatus {
    std::uint64_t length = 0;
    std::uint64_t modificationTime = 0;  // FILETIME units
};

// An open file. Destroying it closes it, ignoring errors; close() reports them.
class File : public ByteSource {
  public:
    // Up to `size` bytes from the current position; 0 at the end. Throws FileError.
    std::size_t read(void* buffer, std::size_t size) override = 0;
    // All `size` bytes after those written before. Throws FileError.
    virtual void write(const void* data, std::size_t size) = 0;
    // The file's length in bytes. Throws FileError.
    virtual std::uint64_t length() = 0;
    // The last modification time in FILETIME units, after writing gathered bytes.
    // Throws FileError.
    virtual std::uint64_t modificationTime() = 0;
    // Both of the above in one look at the file where the system allows: a start
    // takes them for every listed file. Throws FileError.
    virtual FileStatus status() { return {length(), modificationTime()}; }
    // Moves the position; returns the new position from the start. Throws FileError.
    virtual std::uint64_t seek(std::int64_t offset, SeekFrom from) = 0;
    // Writes gathered bytes (throws FileError when that fails), then sets the times;
    // false when the times could not be set.
    virtual bool setTimes(const FileTimes& times) = 0;
    // Writes gathered bytes and waits until the file's bytes are on the disk, so that a
    // power cut after it cannot leave the file shorter or with holes. Throws FileError.
    virtual void sync() = 0;
    // Writes gathered bytes and closes. Throws FileError; a closed file stays closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// The result of an open: a file, or the operating system's error code.
struct OpenedFile {
    std::unique_ptr<File> file;
    OsError error = 0;

    explicit operator bool() const { return file != nullptr; }
};

// A lock held by this process; released when the object goes or when the process
// ends, however it ends (the operating system drops it with the process).
class FileLock {
  public:
    virtual ~FileLock() = default;
};

struct LockResult {
    std::unique_ptr<FileLock> lock;  // the lock, when taken
    bool heldElsewhere = false;      // another process holds it
    OsError error = 0;               // why it could not be taken otherwise
};

// The file operations of the program. Paths are UTF-8 text (on Linux, the bytes of
// the names as they are); both '/' and '\' separate folders on every platform.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opening a folder fails; a write open of a read-only file fails.
    virtual OpenedFile open(const std::string& path, const FileOpenOptions& options) = 0;
    // Moves `from` to `to`; fails when `to` exists (never replaces it, also when `to`
    // is a second name of `from`), when `from` is absent or held open. A read-only file
    // can be moved. Throws FileError.
    virtual void rename(const std::string& from, const std::string& to) = 0;
    // Moves `from` over `to`, replacing it; fails when `to` is read-only or held open.
    // Throws FileError.
    virtual void replace(const std::string& from, const std::string& to) = 0;
    // Gives the file `from` the second name `to`, keeping `from`: both names are one
    // file until one goes. Fails like rename (never replaces `to`), and on file systems
    // without such links (FAT). Throws FileError.
    virtual void link(const std::string& from, const std::string& to) = 0;
    // Whether the names `a` and `b` are one file (the same name, or second names made
    // by link). A symbolic link is a file of its own here, not the one it points at.
    // False when they are two files, and when either cannot be looked at: a doubt
    // never makes two names one.
    virtual bool sameFile(const std::string& a, const std::string& b) = 0;
    // Whether `path` is a symbolic link (on Windows, a reparse point) rather than a
    // file. The file layer never writes through one: a write open of an existing
    // name that is a link fails, a create replaces the link itself by a new file, and
    // setAttributes leaves its target alone.
    virtual bool isLink(const std::string&) { return false; }
    // Whether two names that differ only in the case of their letters are one file, as
    // on Windows; Linux's file systems keep them apart.
    virtual bool foldsCase() const { return true; }
    // Whether a move may replace the existing file `path` now. False where the system
    // forbids it while the file is in use but still lets it be renamed: on Windows a
    // running program (this one, say) or a file others hold open for reading. Linux
    // replaces any file by a move.
    virtual bool replaceable(const std::string&) { return true; }
    // Deletes a file; fails when it is absent, read-only or held open. Throws FileError.
    virtual void remove(const std::string& path) = 0;
    // Waits until the names made and removed in `folder` ("" is the current folder) are
    // on the disk. False when the folder cannot be flushed. On Windows every move is
    // written through already and this does nothing.
    virtual bool flushFolder(const std::string& folder) = 0;
    // The bytes this program may still write on the file system that holds `folder`
    // ("" the current folder); nothing when the system cannot tell.
    virtual std::optional<std::uint64_t> freeSpace(const std::string&) { return std::nullopt; }
    // Makes the data of every closed file in `paths` durable, as syncFile does for one;
    // a system may flush whole file systems instead (one flush for many files costs far
    // less than one each). How many of them, in order, are known synced: paths.size()
    // when all are.
    virtual std::size_t syncFiles(const std::vector<std::string>& paths);
    // Takes the lock file `path` for this process, creating it, without waiting. The
    // file goes when the lock is released. Another process holding it is told apart
    // from the lock file not being possible at all.
    virtual LockResult lock(const std::string& path) = 0;
    // Creates one folder whose parent exists; false on any failure, also when it exists.
    virtual bool createFolder(const std::string& path) = 0;
    // The names of the files (not folders) in folder `path`, in no particular order;
    // nothing when the folder cannot be read.
    virtual std::optional<std::vector<std::string>> listFiles(const std::string& path) = 0;
    // The process's current folder, without a trailing separator unless it is a root.
    virtual std::string currentFolder() = 0;
    // Sets the attribute bits of an existing file (on Linux: kAttrReadOnly only).
    virtual bool setAttributes(const std::string& path, std::uint32_t attributes) = 0;
    // The attribute bits of an existing file or folder; nothing when it is absent.
    virtual std::optional<std::uint32_t> attributes(const std::string& path) = 0;
    // The platform's own folder separator: '\' on Windows, '/' on Linux.
    virtual char separator() const = 0;
    // The longest path that the platform opens, in the units of pathLength: MAX_PATH
    // less its NUL on Windows (259), PATH_MAX less its NUL on Linux (4095).
    virtual std::size_t maxPathLength() const = 0;
    // The length of `path` as the platform counts it against maxPathLength: UTF-16
    // units on Windows, bytes on Linux.
    virtual std::size_t pathLength(const std::string& path) const { return path.size(); }
};

// The operating system's file system.
FileSystem& systemFileSystem();

// Syncs the closed file `path` (opened for writing: Windows flushes only such a
// handle). A read-only file (an archive's item may be one) is writable for the moment
// of its sync only. Throws FileError, also when it cannot be opened.
inline void syncFile(FileSystem& files, const std::string& path) {
    const auto syncOpened = [&files, &path] {
        OpenedFile opened = files.open(path, FileOpenOptions::writeExclusive());
        if (!opened) throw FileError(opened.error, "sync", path);
        opened.file->sync();
        opened.file->close();
    };
    const std::optional<std::uint32_t> attributes = files.attributes(path);
    if (!attributes || (*attributes & kAttrDirectory) || !(*attributes & kAttrReadOnly))
        return syncOpened();
    files.setAttributes(path, *attributes & ~kAttrReadOnly);
    try {
        syncOpened();
    } catch (const FileError&) {
        files.setAttributes(path, *attributes);
        throw;
    }
    files.setAttributes(path, *attributes);
}

inline std::size_t FileSystem::syncFiles(const std::vector<std::string>& paths) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        try {
            syncFile(*this, paths[i]);
        } catch (const FileError&) {
            return i;
        }
    }
    return paths.size();
}

// The folder part of `path` ("" for a name in the current folder), as flushFolder
// takes it.
inline std::string folderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

}  // namespace qw
