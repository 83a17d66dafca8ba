/*
 * Counts the bytes written and, each time a window fills, hands the flush to a background thread.
 * An object has at most one flush running, because the one before is joined first; an error comes
 * back through the slot shared with the thread.
 */
#include "platform/win32/WinWriteBack.h"

#include <system_error>
#include <utility>

namespace qw::win32 {

WriteBack::WriteBack(WriteBack&& other) noexcept
    : pending_(std::exchange(other.pending_, 0)),
      flushing_(std::move(other.flushing_)),
      failure_(std::move(other.failure_)) {}

WriteBack& WriteBack::operator=(WriteBack&& other) noexcept {
    if (this != &other) {
        // Assigning over a std::thread that is still joinable would terminate the process, so this
        // object's own flush is joined first.
        finish();
        pending_ = std::exchange(other.pending_, 0);
        flushing_ = std::move(other.flushing_);
        failure_ = std::move(other.failure_);
    }
    return *this;
}

void WriteBack::wrote(HANDLE file, std::size_t size) {
    pending_ += size;
    if (pending_ < kWindow) return;
    pending_ = 0;
    finish();
    HANDLE own = nullptr;
    // A moved-from object has no slot to report into, so it starts no flush.
    if (!failure_ || !DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &own, 0,
                                      FALSE, DUPLICATE_SAME_ACCESS))
        return;
    try {
        flushing_ = std::thread([own, failure = failure_] {
            if (!FlushFileBuffers(own)) *failure = GetLastError();
            CloseHandle(own);
        });
    } catch (const std::system_error&) {
        CloseHandle(own);
    }
}

void WriteBack::finish() noexcept {
    if (!flushing_.joinable()) return;
    try {
        flushing_.join();
    } catch (const std::system_error&) {
    }
}

}  // namespace qw::win32
