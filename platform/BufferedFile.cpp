/*
 * Carries out a file's write, sync and close through the platform's virtual steps, with flush as
 * the shared way out for gathered bytes. An error in flushing reaches the caller of close, while
 * release swallows it and does nothing once the file is closed.
 */
#include "platform/BufferedFile.h"

namespace qw {

void BufferedFile::write(const void* data, std::size_t size) {
    requireOpen("write");
    gathered_.write(static_cast<const char*>(data), size,
                    [this](const char* bytes, std::size_t count) { writeOut(bytes, count); });
}

void BufferedFile::sync() {
    requireOpen("sync");
    flush();
    if (const OsError failure = finishWriteBack()) throw FileError(failure, "sync", path_);
    syncToDisk();
}

void BufferedFile::close() {
    if (!isOpen()) return;
    try {
        flush();
    } catch (...) {
        // The handle must go even when the flush fails, and closing quietly keeps a second error
        // from replacing the first.
        finishWriteBack();
        closeQuietly();
        throw;
    }
    finishWriteBack();
    closeHandle();
}

void BufferedFile::flush() {
    gathered_.flush([this](const char* data, std::size_t size) { writeOut(data, size); });
}

void BufferedFile::release() noexcept {
    if (!isOpen()) return;
    try {
        flush();
    } catch (const FileError&) {
    }
    finishWriteBack();
    closeQuietly();
}

void BufferedFile::closeQuietly() noexcept {
    try {
        closeHandle();
    } catch (const FileError&) {
    }
}

}  // namespace qw
