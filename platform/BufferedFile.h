#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "base/WriteGatherer.h"
#include "platform/Files.h"

namespace qw {

// The steps of a written file that are the same on every platform: small writes
// gathered and handed to the system in large ones, and the order in which a file is
// synced, closed, and closed quietly when it goes without a close. Gathered bytes go
// out first, then the write-back under way is waited for (and its failure fails a
// sync), and only then does the system sync or close the file. Each platform's file
// supplies the system's steps.
class BufferedFile : public File {
  public:
    void write(const void* data, std::size_t size) override;
    void sync() override;
    void close() override;

  protected:
    BufferedFile(std::string path, std::size_t gatherBytes)
        : path_(std::move(path)), gathered_(gatherBytes) {}
    BufferedFile(BufferedFile&&) noexcept = default;
    BufferedFile& operator=(BufferedFile&&) noexcept = default;
    ~BufferedFile() override = default;

    const std::string& path() const { return path_; }
    // Writes the gathered bytes out. Throws FileError.
    void flush();
    // Closes without reporting: gathered bytes that cannot be written are lost. The
    // platform's file calls it from its destructor, while its handle is still there.
    void release() noexcept;

    // Throws FileError (the system's code for a closed handle) when the file is closed.
    virtual void requireOpen(const char* operation) const = 0;
    // Writes all `size` bytes at the file's position, handing them to the write-back.
    // Throws FileError.
    virtual void writeOut(const char* data, std::size_t size) = 0;
    // Waits for the write-back under way; the error of one that failed since the last
    // call, 0 when none did.
    virtual OsError finishWriteBack() noexcept = 0;
    // Waits until the file's bytes are on the disk. Throws FileError.
    virtual void syncToDisk() = 0;
    // Closes the system's handle, which is gone afterwards whatever the result. Throws
    // FileError.
    virtual void closeHandle() = 0;

  private:
    void closeQuietly() noexcept;

    std::string path_;
    WriteGatherer gathered_;
};

}  // namespace qw
