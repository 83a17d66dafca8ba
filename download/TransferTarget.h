#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Sha256.h"

namespace qw {

class File;
class FileSystem;
class HashPipeline;

// The file a transfer writes: created empty, written in gathered pieces while the
// bytes are hashed on the side, then closed whole, thrown away, or moved to a slot as
// the first bytes of a download to resume. File-layer failures come back as their
// error codes, never as exceptions. Used by one thread at a time.
class TransferTarget {
  public:
    TransferTarget(FileSystem& files, std::string path);
    ~TransferTarget();
    TransferTarget(const TransferTarget&) = delete;
    TransferTarget& operator=(const TransferTarget&) = delete;

    bool isOpen() const;
    // Creates the file, empty (emptied again when it was open): 0, or the error code.
    std::uint32_t create();
    // The bytes written from here on are hashed afresh, to be held against `expected`;
    // nothing is hashed without one. False when no SHA-256 is available.
    bool startHashing(const std::optional<Sha256Digest>& expected);
    // 0, or the error code.
    std::uint32_t write(const char* data, std::size_t size);
    // Writes out what is gathered and closes: 0, or the error code.
    std::uint32_t close();
    // After close(): whether the bytes hash to what was expected (always true when
    // nothing was).
    bool matchesHash();
    // Closed, gathered bytes or not, and deleted.
    void discard();
    // Closed and moved to `slot`; false when that failed (the file is then discarded).
    bool keepAs(const std::string& slot);

  private:
    // Closes without regard to gathered bytes that cannot be written out.
    void closeQuietly();

    FileSystem& files_;
    std::string path_;
    std::unique_ptr<File> file_;
    std::unique_ptr<HashPipeline> hasher_;
    std::optional<Sha256Digest> expected_;
};

}  // namespace qw
