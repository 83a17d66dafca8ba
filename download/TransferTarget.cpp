#include "download/TransferTarget.h"

#include "base/FileError.h"
#include "base/Trace.h"
#include "download/HashPipeline.h"
#include "platform/Files.h"

namespace qw {
namespace {

// The file gathers the network's small chunks into writes of this size: on a fast
// link most of a download's time goes into writing it out.
constexpr std::size_t kGatherBytes = 1024 * 1024;

}  // namespace

TransferTarget::TransferTarget(FileSystem& files, std::string path)
    : files_(files), path_(std::move(path)) {}

// Destroying the file object closes a target that is still open.
TransferTarget::~TransferTarget() = default;

bool TransferTarget::isOpen() const { return file_ && file_->isOpen(); }

std::uint32_t TransferTarget::create() {
    // Emptied below: bytes not yet written out do not matter.
    closeQuietly();
    file_.reset();
    OpenedFile opened = files_.open(path_, FileOpenOptions::createSharedRead(kGatherBytes));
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
    // cost as much again.
    hasher_.reset();
    expected_ = expected;
    if (!expected) return true;
    std::unique_ptr<Sha256> sha256 = createSha256();
    if (!sha256) {
        QW_TRACE("No SHA-256 to check the download with\n");
        return false;
    }
    hasher_ = std::make_unique<HashPipeline>(std::move(sha256));
    return true;
}

std::uint32_t TransferTarget::write(const char* data, std::size_t size) {
    try {
        file_->write(data, size);
    } catch (const FileError& error) {
        QW_TRACE("An exception occured while writing to the download file\n");
        return error.code();
    }
    if (hasher_) hasher_->update(data, size);
    return 0;
}

std::uint32_t TransferTarget::close() {
    try {
        file_->close();
    } catch (const FileError& error) {
        // The last gathered bytes could not be written.
        QW_TRACE("An exception occured while writing to the download file\n");
        return error.code();
    }
    return 0;
}

bool TransferTarget::matchesHash() {
    if (!expected_) return true;
    if (!hasher_) return false;
    const bool matches = hasher_->finish() == *expected_;
    hasher_.reset();
    return matches;
}

void TransferTarget::closeQuietly() {
    try {
        if (file_) file_->close();
    } catch (const FileError&) {
    }
}

void TransferTarget::discard() {
    // Deleted right after, so gathered bytes that cannot be written do not matter.
    closeQuietly();
    try {
        files_.remove(path_);
    } catch (const FileError& error) {
        QW_TRACE("Failed to delete the download file, Error:%d\n", static_cast<int>(error.code()));
    }
}

bool TransferTarget::keepAs(const std::string& slot) {
    try {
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
