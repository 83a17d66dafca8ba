#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>

// Write-back while a file is written, so the flush before the rename that publishes
// it has little left to wait for. Windows has no call that starts writing a file's
// data without waiting for it (FlushFileBuffers waits), and writing through the cache
// would make every write wait; so each window of written bytes is flushed on a thread
// of its own, over a handle of its own, while the writer goes on. The flush of the
// window before is waited for first, which keeps a file's unwritten data near two
// windows however fast it arrives. Only a head start: the file is still flushed
// before it is published; a background flush that failed makes that flush fail.
namespace qw::win32 {

class WriteBack {
  public:
    static constexpr std::size_t kWindow = 8 * 1024 * 1024;

    WriteBack() = default;
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;
    WriteBack(WriteBack&& other) noexcept;
    WriteBack& operator=(WriteBack&& other) noexcept;
    ~WriteBack() { finish(); }

    // `size` bytes were written to `file` (opened for writing).
    void wrote(HANDLE file, std::size_t size);
    // Waits for the flush under way: before a flush of the caller's own, and before
    // the file closes, so no handle of it outlives the caller's (a later move of the
    // file would find it open).
    void finish() noexcept;
    // The error of a background flush that failed since the last call; 0: none.
    DWORD takeFailure() { return failure_ ? failure_->exchange(0) : 0; }

  private:
    std::size_t pending_ = 0;
    std::thread flushing_;
    // Shared with the flushing thread, so a move leaves it in place.
    std::shared_ptr<std::atomic<DWORD>> failure_ = std::make_shared<std::atomic<DWORD>>(0);
};

}  // namespace qw::win32
