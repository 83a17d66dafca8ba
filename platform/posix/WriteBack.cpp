#include "platform/posix/WriteBack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace qw::posix {

void WriteBack::wrote(int fd, std::size_t size) {
    pending_ += size;
    sinceFlush_ += size;
    if (pending_ < kWindow) return;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(pending_))
        ::sync_file_range(fd, end - static_cast<off_t>(pending_), static_cast<off_t>(pending_),
                          SYNC_FILE_RANGE_WRITE);
    pending_ = 0;
    if (flushing_.joinable()) {
        // Still at it: the next window asks again, unless the disk is far behind.
        if (!flushed_ && sinceFlush_ < kBehind) return;
        flushing_.join();
    }
    startFlush(fd);
}

void WriteBack::startFlush(int fd) {
    // A description of its own: a write error that its flush reports is then reported
    // to the writer's sync as well (each open file keeps its own place in the file's
    // error record; a duplicate would share it and take the error away).
    const int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC);
    if (own < 0) return;
    sinceFlush_ = 0;
    flushed_ = false;
    try {
        flushing_ = std::thread([this, own] {
            if (::fdatasync(own) != 0) failure_ = errno;
            ::close(own);
            flushed_ = true;
        });
    } catch (const std::system_error&) {
        ::close(own);
    }
}

void WriteBack::finish() noexcept {
    if (!flushing_.joinable()) return;
    try {
        flushing_.join();
    } catch (const std::system_error&) {
    }
}

}  // namespace qw::posix
