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

// The file a transfer writes: created empty, written in batches while the bytes are
// hashed on the side, then closed whole, thrown away, or moved to a slot as the first
// bytes of a download to resume. A body is read straight into the batch (room(), then
// commit()), which goes out to the file and on to the hash as it is, so a byte is
// copied once between the network and the file. File-layer failures come back as their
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
    // Where the next bytes of the file may be put: `size` (at least 1) bytes at the
    // result, valid until the next call that writes.
    char* room(std::size_t& size);
    // The first `size` bytes of room() are the file's next: 0, or the error code.
    std::uint32_t commit(std::size_t size);
    // Copies through room() and commit(): 0, or the error code.
    std::uint32_t write(const char* data, std::size_t size);
    // Writes out the last batch, ends the hash and closes: 0, or the error code.
    std::uint32_t close();
    // After close(): whether the bytes hash to what was expected (always true when
    // nothing was).
    bool matchesHash();
    // Closed, gathered bytes or not, and deleted.
    void discard();
    // Closed and moved to `slot`; false when that failed (the file is then discarded).
    bool keepAs(const std::string& slot);

  private:
    // The batch to the file, then to the hash when one runs: 0, or the error code.
    std::uint32_t writeOut();
    // Closes, dropping what is batched.
    void closeQuietly();

    FileSystem& files_;
    std::string path_;
    std::unique_ptr<File> file_;
    std::unique_ptr<char[]> batch_;
    std::size_t filled_ = 0;
    std::unique_ptr<HashPipeline> hasher_;
    std::optional<Sha256Digest> expected_;
    std::optional<Sha256Digest> digest_;
};

}  // namespace qw
