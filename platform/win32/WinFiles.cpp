// The file layer on Windows: CreateFileW share modes give "not shared" and
// "others may read", a move without MOVEFILE_REPLACE_EXISTING never replaces, the
// read-only attribute guards against writing and deleting. Every move is written
// through, so a name is on the disk when the move returns. Paths arrive as UTF-8 and
// reach the system as UTF-16, so a folder whose name the code page cannot write
// works as any other.
#include <windows.h>

#include <optional>
#include <type_traits>
#include <utility>

#include "platform/BufferedFile.h"
#include "platform/Files.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinWriteBack.h"

namespace qw {
namespace {

using win32::fromWide;
using win32::toWide;

OsError lastError() { return static_cast<OsError>(GetLastError()); }

// Windows refuses to write, delete or replace a read-only file by itself. Wine
// running as root does not (it maps the attribute onto Unix mode bits, which root
// passes), so the layer tests the attribute too; on Windows this changes nothing.
// A symbolic link or junction at the name itself, not one of the folders above it.
bool isReparsePoint(const std::wstring& path) {
    const DWORD value = GetFileAttributesW(path.c_str());
    return value != INVALID_FILE_ATTRIBUTES && (value & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isReadOnlyFile(const std::string& path) {
    const DWORD value = GetFileAttributesW(toWide(path).c_str());
    return value != INVALID_FILE_ATTRIBUTES && (value & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (value & FILE_ATTRIBUTE_READONLY) != 0;
}

void toFileTime(std::uint64_t value, FILETIME* out) {
    out->dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    out->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

class WinFile : public BufferedFile {
  public:
    WinFile(HANDLE handle, std::string path, std::size_t gatherBytes)
        : BufferedFile(std::move(path), gatherBytes), handle_(handle) {}

    // One owner per handle: a copy would close it twice.
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;
    WinFile(WinFile&& other) noexcept
        : BufferedFile(std::move(other)),
          handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)),
          writeBack_(std::move(other.writeBack_)) {}
    WinFile& operator=(WinFile&& other) noexcept {
        if (this != &other) {
            release();
            BufferedFile::operator=(std::move(other));
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
            writeBack_ = std::move(other.writeBack_);
        }
        return *this;
    }

    ~WinFile() override { release(); }

    std::size_t read(void* buffer, std::size_t size) override {
        requireOpen("read");
        flush();
        DWORD got = 0;
        const DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (!ReadFile(handle_, buffer, ask, &got, nullptr))
            throw FileError(lastError(), "read", path());
        return got;
    }

    std::uint64_t length() override {
        requireOpen("length");
        flush();
        LARGE_INTEGER size;
        if (!GetFileSizeEx(handle_, &size)) throw FileError(lastError(), "length", path());
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    std::uint64_t modificationTime() override { return status().modificationTime; }

    FileStatus status() override {
        requireOpen("status");
        flush();
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle_, &info))
            throw FileError(lastError(), "status", path());
        FileStatus status;
        status.length = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        status.modificationTime =
            (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
            info.ftLastWriteTime.dwLowDateTime;
        return status;
    }

    std::uint64_t seek(std::int64_t offset, SeekFrom from) override {
        requireOpen("seek");
        flush();
        const DWORD method = from == SeekFrom::Begin     ? FILE_BEGIN
                             : from == SeekFrom::Current ? FILE_CURRENT
                                                         : FILE_END;
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        LARGE_INTEGER at;
        if (!SetFilePointerEx(handle_, distance, &at, method))
            throw FileError(lastError(), "seek", path());
        return static_cast<std::uint64_t>(at.QuadPart);
    }

    bool setTimes(const FileTimes& times) override {
        if (handle_ == INVALID_HANDLE_VALUE) return false;
        flush();
        FILETIME creation, access, modification;
        toFileTime(times.creation, &creation);
        toFileTime(times.access, &access);
        toFileTime(times.modification, &modification);
        return SetFileTime(handle_, times.creation ? &creation : nullptr,
                           times.access ? &access : nullptr,
                           times.modification ? &modification : nullptr) != 0;
    }

    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    void requireOpen(const char* operation) const override {
        if (handle_ == INVALID_HANDLE_VALUE)
            throw FileError(ERROR_INVALID_HANDLE, operation, path());
    }

    void writeOut(const char* data, std::size_t size) override {
        while (size > 0) {
            const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!WriteFile(handle_, data, chunk, &written, nullptr))
                throw FileError(lastError(), "write", path());
            data += written;
            size -= written;
            writeBack_.wrote(handle_, written);
        }
    }

    OsError finishWriteBack() noexcept override {
        writeBack_.finish();
        return static_cast<OsError>(writeBack_.takeFailure());
    }

    void syncToDisk() override {
        if (!FlushFileBuffers(handle_)) throw FileError(lastError(), "sync", path());
    }

    void closeHandle() override {
        const BOOL ok = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        if (!ok) throw FileError(lastError(), "close", path());
    }

    HANDLE handle_;
    win32::WriteBack writeBack_;
};

static_assert(!std::is_copy_constructible_v<WinFile> &&
              std::is_nothrow_move_constructible_v<WinFile>);

// A lock file opened without sharing and deleted on close: the system closes the
// handle when the process ends, however it ends, and the file goes with it.
class WinLock : public FileLock {
  public:
    explicit WinLock(HANDLE handle) : handle_(handle) {}
    WinLock(const WinLock&) = delete;
    WinLock& operator=(const WinLock&) = delete;
    ~WinLock() override { CloseHandle(handle_); }

  private:
    HANDLE handle_;
};

// Whether an open for `access` that lets others do anything is refused for sharing:
// someone else holds the file in a way that excludes that access.
bool refusedBySharing(const std::string& path, DWORD access) {
    const HANDLE handle = CreateFileW(toWide(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Whether another opener holds the file without sharing it: an open that asks for
// nothing more than reading is refused only then.
bool heldElsewhere(const std::string& path) { return refusedBySharing(path, GENERIC_READ); }

// What tells a file apart from every other whatever its names: its volume and its
// index there. The handle asks for nothing but attributes, so an opener that shares
// nothing does not stand in the way, and a symbolic link is looked at itself.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};

std::optional<FileIdentity> identityOf(const std::string& path) {
    const HANDLE handle =
        CreateFileW(toWide(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

class WinFileSystem : public FileSystem {
  public:
    OpenedFile open(const std::string& path, const FileOpenOptions& options) override {
        DWORD access = 0;
        switch (options.access) {
            case FileAccess::Read:
                access = GENERIC_READ;
                break;
            case FileAccess::Write:
                access = GENERIC_WRITE;
                break;
            case FileAccess::ReadWrite:
                access = GENERIC_READ | GENERIC_WRITE;
                break;
        }
        const DWORD share = options.share == FileShare::Read ? FILE_SHARE_READ : 0;
        const DWORD disposition =
            options.create == FileCreate::CreateAlways ? CREATE_ALWAYS : OPEN_EXISTING;
        const DWORD attributes =
            options.attributes != 0 ? options.attributes & ~kAttrDirectory : FILE_ATTRIBUTE_NORMAL;
        OpenedFile result;
        if (options.access != FileAccess::Read && isReadOnlyFile(path)) {
            result.error = ERROR_ACCESS_DENIED;
            return result;
        }
        const std::wstring widePath = toWide(path);
        // A write never goes through a link at the name: whoever could put one into the
        // mod folder would have the pass overwrite the file it points at. A create
        // removes the link itself and makes the name fresh.
        if (options.access != FileAccess::Read && isReparsePoint(widePath)) {
            if (options.create != FileCreate::CreateAlways || !DeleteFileW(widePath.c_str())) {
                result.error = ERROR_CANT_ACCESS_FILE;
                return result;
            }
        }
        HANDLE handle =
            CreateFileW(widePath.c_str(), access, share, nullptr, disposition, attributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            result.error = lastError();
            return result;
        }
        result.file = std::make_unique<WinFile>(handle, path, options.gatherBytes);
        return result;
    }

    void rename(const std::string& from, const std::string& to) override {
        // Wine reports a move onto a second name of the same file as done and leaves
        // both names; the name is taken, so the move fails.
        if (sameFile(to, from)) throw FileError(ERROR_ALREADY_EXISTS, "rename", from);
        if (!MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_WRITE_THROUGH))
            throw FileError(lastError(), "rename", from);
    }

    void replace(const std::string& from, const std::string& to) override {
        if (isReadOnlyFile(to)) throw FileError(ERROR_ACCESS_DENIED, "replace", to);
        if (!MoveFileExW(toWide(from).c_str(), toWide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            throw FileError(lastError(), "replace", from);
        }
    }

    void link(const std::string& from, const std::string& to) override {
        if (heldElsewhere(from)) throw FileError(ERROR_SHARING_VIOLATION, "link", from);
        if (!CreateHardLinkW(toWide(to).c_str(), toWide(from).c_str(), nullptr))
            throw FileError(lastError(), "link", from);
    }

    bool sameFile(const std::string& a, const std::string& b) override {
        const std::optional<FileIdentity> first = identityOf(a);
        if (!first) return false;
        const std::optional<FileIdentity> second = identityOf(b);
        return second && first->volume == second->volume && first->indexHigh == second->indexHigh &&
               first->indexLow == second->indexLow;
    }

    // A running program's file, or one another opener shares only for reading, cannot
    // be opened for writing by anyone; such a file is not replaced by a move either.
    bool replaceable(const std::string& path) override {
        return !refusedBySharing(path, GENERIC_WRITE);
    }

    bool isLink(const std::string& path) override { return isReparsePoint(toWide(path)); }

    bool flushFolder(const std::string&) override { return true; }

    std::optional<std::uint64_t> freeSpace(const std::string& folder) override {
        // The bytes available to this user, quotas taken into account.
        ULARGE_INTEGER available;
        // No folder: the disk of the current folder.
        const std::wstring wide = toWide(folder);
        if (!GetDiskFreeSpaceExW(folder.empty() ? nullptr : wide.c_str(), &available, nullptr,
                                 nullptr))
            return std::nullopt;
        return available.QuadPart;
    }

    LockResult lock(const std::string& path) override {
        LockResult result;
        const HANDLE handle = CreateFileW(
            toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            result.error = lastError();
            result.heldElsewhere = result.error == ERROR_SHARING_VIOLATION;
            return result;
        }
        result.lock = std::make_unique<WinLock>(handle);
        return result;
    }

    void remove(const std::string& path) override {
        if (isReadOnlyFile(path)) throw FileError(ERROR_ACCESS_DENIED, "delete", path);
        if (!DeleteFileW(toWide(path).c_str())) throw FileError(lastError(), "delete", path);
    }

    bool createFolder(const std::string& path) override {
        return CreateDirectoryW(toWide(path).c_str(), nullptr) != 0;
    }

    std::optional<std::vector<std::string>> listFiles(const std::string& path) override {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(toWide(path + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            // An empty folder still has "." and ".."; this is a folder that is not there.
            return std::nullopt;
        }
        std::vector<std::string> names;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                names.push_back(fromWide(found.cFileName));
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

    std::string currentFolder() override {
        wchar_t buffer[MAX_PATH + 1];
        const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
        if (length == 0 || length > MAX_PATH) return std::string();
        return fromWide(std::wstring_view(buffer, length));
    }

    bool setAttributes(const std::string& path, std::uint32_t attributes) override {
        if (isReparsePoint(toWide(path))) return false;
        return SetFileAttributesW(toWide(path).c_str(),
                                  attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
    }

    std::optional<std::uint32_t> attributes(const std::string& path) override {
        const DWORD value = GetFileAttributesW(toWide(path).c_str());
        if (value == INVALID_FILE_ATTRIBUTES) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    }

    char separator() const override { return '\\'; }
    std::size_t maxPathLength() const override { return MAX_PATH - 1; }
    std::size_t pathLength(const std::string& path) const override {
        return win32::wideLength(path);
    }
};

}  // namespace

FileSystem& systemFileSystem() {
    static WinFileSystem instance;
    return instance;
}

}  // namespace qw
