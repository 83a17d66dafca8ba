#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <thread>

// Write-back while a file is written: its data reaches the disk as it arrives, so the
// sync before the rename that publishes the file has little left to wait for. Each
// window of written bytes is handed to the disk at once (sync_file_range starts the
// writing and does not wait). That alone leaves the disk's own cache to the last sync,
// which on a virtual disk costs as long as writing the file again; so a flush of the
// whole file (fdatasync) runs on a thread of its own whenever a window is done and none
// is running, and the writer waits for one only when it has fallen kBehind behind.
// Only a head start: the file is still synced before it is published; a background
// flush that failed makes that sync fail.
namespace qw::posix {

class WriteBack {
  public:
    static constexpr std::size_t kWindow = 8 * 1024 * 1024;
    static constexpr std::size_t kBehind = 4 * kWindow;

    WriteBack() = default;
    // The flushing thread holds its address.
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;
    ~WriteBack() { finish(); }

    // `size` bytes were written at the position of `fd`, in order.
    void wrote(int fd, std::size_t size);
    // The position moved: the next bytes start a window of their own.
    void moved() { pending_ = 0; }
    // Waits for the flush under way: before a sync of the caller's own, and before the
    // file closes, so nothing of it stays open behind the caller's back.
    void finish() noexcept;
    // The error of a background flush that failed since the last call; 0: none.
    int takeFailure() { return failure_.exchange(0); }

  private:
    void startFlush(int fd);

    std::size_t pending_ = 0;
    std::size_t sinceFlush_ = 0;  // bytes written since the running flush began
    std::thread flushing_;
    std::atomic<bool> flushed_{false};
    std::atomic<int> failure_{0};
};

}  // namespace qw::posix
