#pragma once

#include <sys/types.h>

#include <cstddef>

// Write-back while a file is written: its data reaches the disk as it arrives, so the
// sync before the rename that publishes the file has little left to wait for. Each
// window of written bytes is handed to the disk at once (sync_file_range starts the
// writing and does not wait); the window before it is waited for, which keeps a file's
// unwritten data near two windows however fast it arrives. Only a head start: the
// file is still synced before it is published, and a failure here costs nothing.
namespace qw::posix {

class WriteBack {
  public:
    static constexpr std::size_t kWindow = 8 * 1024 * 1024;

    // `size` bytes were written at the position of `fd`, in order.
    void wrote(int fd, std::size_t size);
    // The position moved: the next bytes start a window of their own.
    void moved() { pending_ = 0; }

  private:
    std::size_t pending_ = 0;
    off_t started_ = -1;  // the window handed to the disk last, waited for next time
    std::size_t startedLength_ = 0;
};

}  // namespace qw::posix
