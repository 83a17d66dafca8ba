#include "transfer/TransferTarget.h"

#include <cstring>
#include <optional>
#include <utility>

#include "base/FileError.h"
#include "base/Trace.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"
#include "transfer/HashPipeline.h"

namespace qw {
namespace {

// The file is written in batches of this size: on a fast link most of a download's
// time goes into writing it out, and a batch is also what the hash takes at a time.
constexpr std::size_t kBatchBytes = 256 * 1024;

}  // namespace

TransferTarget::TransferTarget(FileSystem& files, std::string path)
    : files_(files), path_(std::move(path)) {}

// Destroying the file object closes a target that is still open.
TransferTarget::~TransferTarget() = default;

bool TransferTarget::isOpen() const { return file_ && file_->isOpen(); }

std::uint32_t TransferTarget::create() {
    // Emptied below: bytes not yet written out do not matter.
    filled_ = 0;
    closeQuietly();
    file_.reset();
    digest_.reset();
    // A new file, never one opened over what is there: whatever holds the name (a hard
    // link to a file elsewhere, say) loses it rather than have the download written
    // through it. A read-only one stays, and the open below fails as it always has.
    const std::optional<std::uint32_t> attributes = files_.attributes(path_);
    if (attributes && !(*attributes & (kAttrDirectory | kAttrReadOnly))) {
        try {
            files_.remove(path_);
        } catch (const FileError& error) {
            QW_TRACE("What holds the download's name stays: %s\n", error.what());
        }
    }
    // Written in whole batches here, so the file layer gathers nothing.
    OpenedFile opened = files_.open(path_, FileOpenOptions::createSharedRead());
    if (!opened) {
        QW_TRACE("Failed to open the file to download into, Error:%d\n",
                 static_cast<int>(opened.error));
        return opened.error;
    }
    file_ = std::move(opened.file);
    return 0;
}

bool TransferTarget::startHashing(const std::optional<Sha256Digest>& expected) {
    // Hashed as the bytes are written, kept ones too: a second read of the file would
    // cost as much again. Bytes batched before are not hashed: written out first.
    hasher_.reset();
    digest_.reset();
    if (filled_ != 0 && writeOut() != 0) return false;
    expected_ = expected;
    if (!expected) return true;
    std::unique_ptr<Sha256> sha256 = createSha256();
    if (!sha256) {
        QW_TRACE("No SHA-256 to check the download with\n");
        return false;
    }
    hasher_ = std::make_unique<HashPipeline>(std::move(sha256), kBatchBytes);
    return true;
}

char* TransferTarget::room(std::size_t& size) {
    if (!batch_) batch_.reset(new char[kBatchBytes]);
    size = kBatchBytes - filled_;
    return batch_.get() + filled_;
}

std::uint32_t TransferTarget::commit(std::size_t size) {
    filled_ += size;
    return filled_ < kBatchBytes ? 0 : writeOut();
}

std::uint32_t TransferTarget::write(const char* data, std::size_t size) {
    while (size > 0) {
        std::size_t free = 0;
        char* into = room(free);
        const std::size_t part = size < free ? size : free;
        std::memcpy(into, data, part);
        if (const std::uint32_t error = commit(part)) return error;
        data += part;
        size -= part;
    }
    return 0;
}

std::uint32_t TransferTarget::writeOut() {
    // Emptied either way: bytes that could not be written never follow later ones.
    const std::size_t size = std::exchange(filled_, 0);
    try {
        file_->write(batch_.get(), size);
    } catch (const FileError& error) {
        QW_TRACE("An exception occured while writing to the download file\n");
        return error.code();
    }
    if (hasher_) hasher_->take(batch_, size);
    return 0;
}

std::uint32_t TransferTarget::close() {
    try {
        if (filled_ != 0) file_->write(batch_.get(), filled_);
        // The last batch is hashed in line, after the ones the thread has.
        if (hasher_) digest_ = hasher_->finish(batch_.get(), filled_);
        hasher_.reset();
        filled_ = 0;
        file_->close();
    } catch (const FileError& error) {
        filled_ = 0;
        QW_TRACE("An exception occured while writing to the download file\n");
        return error.code();
    }
    return 0;
}

bool TransferTarget::matchesHash() {
    if (!expected_) return true;
    return digest_ && *digest_ == *expected_;
}

void TransferTarget::closeQuietly() {
    try {
        if (file_) file_->close();
    } catch (const FileError&) {
    }
}

void TransferTarget::discard() {
    // Deleted right after, so batched bytes need not be written.
    filled_ = 0;
    closeQuietly();
    removeQuietly(files_, path_, "The download file");
}

bool TransferTarget::keepAs(const std::string& slot) {
    try {
        if (filled_ != 0) file_->write(batch_.get(), std::exchange(filled_, 0));
        file_->close();
        files_.replace(path_, slot);
        return true;
    } catch (const FileError& error) {
        QW_TRACE("Failed to keep the broken download: %s\n", error.what());
    }
    discard();
    return false;
}

}  // namespace qw
