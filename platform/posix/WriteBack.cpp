#include "platform/posix/WriteBack.h"

#include <fcntl.h>
#include <unistd.h>

namespace qw::posix {

void WriteBack::wrote(int fd, std::size_t size) {
    pending_ += size;
    if (pending_ < kWindow) return;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < static_cast<off_t>(pending_)) {
        pending_ = 0;
        return;
    }
    const off_t start = end - static_cast<off_t>(pending_);
    if (started_ >= 0) {
        // The window before this one: written by now, or waited for here.
        ::sync_file_range(
            fd, started_, static_cast<off_t>(startedLength_),
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    ::sync_file_range(fd, start, static_cast<off_t>(pending_), SYNC_FILE_RANGE_WRITE);
    started_ = start;
    startedLength_ = pending_;
    pending_ = 0;
}

}  // namespace qw::posix
