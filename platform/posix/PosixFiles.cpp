// The file layer on Linux, made to give the results the Windows layer gives:
// "not shared" opens exclude each other through non-blocking flock locks, a file
// without its owner-write bit is read-only even for root, rename never replaces,
// and '\' separates folders like '/'.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/BufferedFile.h"
#include "platform/Files.h"
#include "platform/posix/PosixIo.h"
#include "platform/posix/WriteBack.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace qw {
namespace {

constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

std::string nativePath(const std::string& path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

OsError lastError() { return static_cast<OsError>(errno); }

// Whether another opener holds the file: a lock that cannot be taken now.
bool heldElsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool isReadOnlyFile(const struct stat& st) {
    return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

timespec toTimespec(std::uint64_t fileTime) {
    timespec ts{};
    if (fileTime == 0) {
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    const std::int64_t units = static_cast<std::int64_t>(fileTime - kUnixEpochAsFileTime);
    std::int64_t seconds = units / 10000000;
    std::int64_t rest = units % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

class PosixFile : public BufferedFile {
  public:
    PosixFile(int fd, std::string path, std::size_t gatherBytes)
        : BufferedFile(std::move(path), gatherBytes), fd_(fd) {}

    // One owner per descriptor: a copy would close it twice.
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;
    PosixFile(PosixFile&& other) noexcept
        : BufferedFile(std::move(other)), fd_(std::exchange(other.fd_, -1)) {}
    PosixFile& operator=(PosixFile&& other) noexcept {
        if (this != &other) {
            release();
            BufferedFile::operator=(std::move(other));
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    ~PosixFile() override { release(); }

    std::size_t read(void* buffer, std::size_t size) override {
        requireOpen("read");
        flush();
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw FileError(lastError(), "read", path());
        }
    }

    std::uint64_t length() override {
        requireOpen("length");
        flush();
        struct stat st;
        if (::fstat(fd_, &st) != 0) throw FileError(lastError(), "length", path());
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::uint64_t modificationTime() override { return status().modificationTime; }

    FileStatus status() override {
        requireOpen("status");
        flush();
        struct stat st;
        if (::fstat(fd_, &st) != 0) throw FileError(lastError(), "status", path());
        FileStatus status;
        status.length = static_cast<std::uint64_t>(st.st_size);
        status.modificationTime = kUnixEpochAsFileTime +
                                  static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 10000000u +
                                  static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100u;
        return status;
    }

    std::uint64_t seek(std::int64_t offset, SeekFrom from) override {
        requireOpen("seek");
        flush();
        const int whence = from == SeekFrom::Begin     ? SEEK_SET
                           : from == SeekFrom::Current ? SEEK_CUR
                                                       : SEEK_END;
        const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
        if (at < 0) throw FileError(lastError(), "seek", path());
        writeBack_.moved();
        return static_cast<std::uint64_t>(at);
    }

    bool setTimes(const FileTimes& times) override {
        if (fd_ < 0) return false;
        flush();
        const timespec ts[2] = {toTimespec(times.access), toTimespec(times.modification)};
        return ::futimens(fd_, ts) == 0;
    }

    bool isOpen() const override { return fd_ >= 0; }

  private:
    void requireOpen(const char* operation) const override {
        if (fd_ < 0) throw FileError(EBADF, operation, path());
    }

    void writeOut(const char* data, std::size_t size) override {
        if (!posix::writeAll(fd_, data, size)) throw FileError(lastError(), "write", path());
        writeBack_.wrote(fd_, size);
    }

    OsError finishWriteBack() noexcept override {
        writeBack_.finish();
        return static_cast<OsError>(writeBack_.takeFailure());
    }

    void syncToDisk() override {
        if (::fsync(fd_) != 0) throw FileError(lastError(), "sync", path());
    }

    void closeHandle() override {
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0 && errno != EINTR) throw FileError(lastError(), "close", path());
    }

    int fd_;
    posix::WriteBack writeBack_;
};

static_assert(!std::is_copy_constructible_v<PosixFile> &&
              std::is_nothrow_move_constructible_v<PosixFile>);

// A lock file under flock. It is removed while still locked, so whoever opens the name
// next makes a new file; a taker that opened the old one before the removal sees its
// file gone from the name and tries again (PosixFileSystem::lock).
class PosixLock : public FileLock {
  public:
    PosixLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    PosixLock(const PosixLock&) = delete;
    PosixLock& operator=(const PosixLock&) = delete;
    ~PosixLock() override {
        ::unlink(path_.c_str());
        ::close(fd_);
    }

  private:
    int fd_;
    std::string path_;
};

bool isSymbolicLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether descriptor `fd` is still the file named `path`.
bool stillNamed(int fd, const std::string& path) {
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

class PosixFileSystem : public FileSystem {
  public:
    OpenedFile open(const std::string& rawPath, const FileOpenOptions& options) override {
        const std::string path = nativePath(rawPath);
        int flags = O_CLOEXEC;
        switch (options.access) {
            case FileAccess::Read:
                flags |= O_RDONLY;
                break;
            case FileAccess::Write:
                flags |= O_WRONLY;
                break;
            case FileAccess::ReadWrite:
                flags |= O_RDWR;
                break;
        }
        const bool wantsWrite = options.access != FileAccess::Read;
        // A write never goes through a symbolic link at the name: whoever could put one
        // into the mod folder would have the pass overwrite the file it points at.
        if (wantsWrite) flags |= O_NOFOLLOW;

        int fd = -1;
        bool created = false;
        if (options.create == FileCreate::CreateAlways) {
            const mode_t mode = (options.attributes & kAttrReadOnly) ? 0444 : 0666;
            fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
            // A link at the name goes, the link itself and never what it points at, and
            // the name is made fresh.
            if (fd < 0 && errno == EEXIST && isSymbolicLink(path) && ::unlink(path.c_str()) == 0)
                fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
            created = fd >= 0;
            if (fd < 0 && errno != EEXIST) return failed(lastError());
        }
        if (fd < 0) {
            fd = ::open(path.c_str(), flags);
            if (fd < 0) return failed(lastError());
        }

        struct stat st;
        if (::fstat(fd, &st) != 0) return closeAndFail(fd, lastError());
        if (S_ISDIR(st.st_mode)) return closeAndFail(fd, EISDIR);
        if (wantsWrite && !created && isReadOnlyFile(st)) return closeAndFail(fd, EACCES);

        // Windows admits a second opener only when each one's share mode allows the
        // other's access: openers that allow reading coexist only while all of them
        // just read. So a writer that lets others read still excludes our openers.
        const bool sharedRead = options.share == FileShare::Read && !wantsWrite;
        const int lock = sharedRead ? LOCK_SH : LOCK_EX;
        if (::flock(fd, lock | LOCK_NB) != 0) return closeAndFail(fd, lastError());

        // Truncation waits for the lock, so a refused open leaves the file as it was.
        if (options.create == FileCreate::CreateAlways && !created && ::ftruncate(fd, 0) != 0) {
            return closeAndFail(fd, lastError());
        }
        OpenedFile result;
        result.file = std::make_unique<PosixFile>(fd, path, options.gatherBytes);
        return result;
    }

    void rename(const std::string& rawFrom, const std::string& rawTo) override {
        const std::string from = nativePath(rawFrom);
        const std::string to = nativePath(rawTo);
        if (heldElsewhere(from)) throw FileError(EBUSY, "rename", rawFrom);
        if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                      RENAME_NOREPLACE) == 0) {
            return;
        }
        if (errno != ENOSYS && errno != EINVAL) throw FileError(lastError(), "rename", rawFrom);
        // File systems without RENAME_NOREPLACE: a hard link fails on a taken name too.
        if (::link(from.c_str(), to.c_str()) != 0) throw FileError(lastError(), "rename", rawFrom);
        if (::unlink(from.c_str()) != 0) {
            const OsError code = lastError();
            ::unlink(to.c_str());
            throw FileError(code, "rename", rawFrom);
        }
    }

    void replace(const std::string& rawFrom, const std::string& rawTo) override {
        const std::string from = nativePath(rawFrom);
        const std::string to = nativePath(rawTo);
        struct stat st;
        if (::stat(to.c_str(), &st) == 0) {
            if (isReadOnlyFile(st)) throw FileError(EACCES, "replace", rawTo);
            if (heldElsewhere(to)) throw FileError(EBUSY, "replace", rawTo);
        }
        if (heldElsewhere(from)) throw FileError(EBUSY, "replace", rawFrom);
        if (::rename(from.c_str(), to.c_str()) != 0)
            throw FileError(lastError(), "replace", rawFrom);
    }

    void link(const std::string& rawFrom, const std::string& rawTo) override {
        const std::string from = nativePath(rawFrom);
        const std::string to = nativePath(rawTo);
        if (heldElsewhere(from)) throw FileError(EBUSY, "link", rawFrom);
        if (::link(from.c_str(), to.c_str()) != 0) throw FileError(lastError(), "link", rawFrom);
    }

    bool sameFile(const std::string& a, const std::string& b) override {
        struct stat first;
        struct stat second;
        if (::lstat(nativePath(a).c_str(), &first) != 0) return false;
        if (::lstat(nativePath(b).c_str(), &second) != 0) return false;
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    bool flushFolder(const std::string& rawFolder) override {
        const std::string folder = rawFolder.empty() ? "." : nativePath(rawFolder);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool flushed = ::fsync(fd) == 0;
        ::close(fd);
        return flushed;
    }

    // Each fsync makes the file system commit its journal once; past a few files one
    // syncfs of each file system that holds them commits once for all. It may write
    // other programs' data too, which is why a few files are still synced one by one.
    std::size_t syncFiles(const std::vector<std::string>& rawPaths) override {
        constexpr std::size_t kOneFlushFrom = 16;
        if (rawPaths.size() < kOneFlushFrom) return FileSystem::syncFiles(rawPaths);
        std::vector<std::pair<dev_t, int>> systems;  // an open file of each
        bool opened = true;
        for (const std::string& rawPath : rawPaths) {
            const int fd = ::open(nativePath(rawPath).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                if (fd >= 0) ::close(fd);
                opened = false;
                break;
            }
            bool known = false;
            for (const auto& system : systems) known = known || system.first == st.st_dev;
            if (known) {
                ::close(fd);
            } else {
                systems.emplace_back(st.st_dev, fd);
            }
        }
        bool flushed = opened;
        for (const auto& system : systems) {
            flushed = flushed && ::syncfs(system.second) == 0;
            ::close(system.second);
        }
        // Otherwise one by one, which also tells the first that fails.
        return flushed ? rawPaths.size() : FileSystem::syncFiles(rawPaths);
    }

    std::optional<std::uint64_t> freeSpace(const std::string& rawFolder) override {
        const std::string folder = rawFolder.empty() ? "." : nativePath(rawFolder);
        struct statvfs space;
        if (::statvfs(folder.c_str(), &space) != 0) return std::nullopt;
        // What an unprivileged writer may use: the blocks kept for root do not count.
        return static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    }

    LockResult lock(const std::string& rawPath) override {
        const std::string path = nativePath(rawPath);
        LockResult result;
        // A holder that releases between our open and our flock leaves us a file
        // without a name; a few rounds find the one that has it.
        for (int round = 0; round < 8; ++round) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                result.error = lastError();
                return result;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                result.error = lastError();
                result.heldElsewhere = errno == EWOULDBLOCK;
                ::close(fd);
                return result;
            }
            if (stillNamed(fd, path)) {
                result.lock = std::make_unique<PosixLock>(fd, path);
                return result;
            }
            ::close(fd);
        }
        result.error = EAGAIN;
        return result;
    }

    bool isLink(const std::string& rawPath) override { return isSymbolicLink(nativePath(rawPath)); }
    bool foldsCase() const override { return false; }

    void remove(const std::string& rawPath) override {
        const std::string path = nativePath(rawPath);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) throw FileError(lastError(), "delete", rawPath);
        if (S_ISDIR(st.st_mode)) throw FileError(EISDIR, "delete", rawPath);
        if (isReadOnlyFile(st)) throw FileError(EACCES, "delete", rawPath);
        if (heldElsewhere(path)) throw FileError(EBUSY, "delete", rawPath);
        if (::unlink(path.c_str()) != 0) throw FileError(lastError(), "delete", rawPath);
    }

    bool createFolder(const std::string& path) override {
        return ::mkdir(nativePath(path).c_str(), 0777) == 0;
    }

    std::optional<std::vector<std::string>> listFiles(const std::string& rawPath) override {
        const std::string path = nativePath(rawPath);
        DIR* folder = ::opendir(path.c_str());
        if (!folder) return std::nullopt;
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            struct stat st;
            if (::lstat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(name);
        }
        ::closedir(folder);
        return names;
    }

    std::string currentFolder() override {
        std::vector<char> buffer(PATH_MAX + 1);
        if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::string();
        return std::string(buffer.data());
    }

    bool setAttributes(const std::string& rawPath, std::uint32_t attributes) override {
        const std::string path = nativePath(rawPath);
        struct stat st;
        // The mode of a symbolic link's target is not the pass's to change.
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
        mode_t mode = st.st_mode & 07777;
        if (attributes & kAttrReadOnly) {
            mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
        } else {
            mode |= S_IWUSR;
        }
        return ::chmod(path.c_str(), mode) == 0;
    }

    std::optional<std::uint32_t> attributes(const std::string& rawPath) override {
        struct stat st;
        if (::stat(nativePath(rawPath).c_str(), &st) != 0) return std::nullopt;
        if (S_ISDIR(st.st_mode)) return kAttrDirectory;
        return isReadOnlyFile(st) ? kAttrReadOnly | kAttrArchive : kAttrArchive;
    }

    char separator() const override { return '/'; }
    std::size_t maxPathLength() const override { return PATH_MAX - 1; }

  private:
    static OpenedFile failed(OsError code) {
        OpenedFile result;
        result.error = code;
        return result;
    }

    static OpenedFile closeAndFail(int fd, OsError code) {
        ::close(fd);
        return failed(code);
    }
};

}  // namespace

FileSystem& systemFileSystem() {
    static PosixFileSystem instance;
    return instance;
}

}  // namespace qw
