#include "zip/ZipArchiveFile.h"

#include <algorithm>
#include <cstring>

namespace qw::zip {
namespace {

constexpr std::size_t kWindowBytes = 8192;

}  // namespace

ArchiveFile::ArchiveFile(std::unique_ptr<File> file) : file_(std::move(file)) {
    try {
        length_ = file_->length();
    } catch (const FileError&) {
        failed_ = true;
    }
}

zlib_filefunc64_def ArchiveFile::callbacks() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &ArchiveFile::openStream;
    functions.zread_file = &ArchiveFile::readStream;
    functions.zwrite_file = &ArchiveFile::writeStream;
    functions.ztell64_file = &ArchiveFile::tellStream;
    functions.zseek64_file = &ArchiveFile::seekStream;
    functions.zclose_file = &ArchiveFile::closeStream;
    functions.zerror_file = &ArchiveFile::errorStream;
    functions.opaque = nullptr;
    return functions;
}

void ArchiveFile::close() {
    try {
        file_->close();
    } catch (const FileError&) {
        // Read-only: nothing is lost when closing fails.
    }
}

bool ArchiveFile::isEmptyArchive() {
    unsigned char record[22];
    seekTo(0);
    if (read(record, sizeof record) != sizeof record) return false;
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(record[at] | (record[at + 1] << 8));
    };
    const bool signature = record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6;
    const bool noItems = u16(4) == 0 && u16(6) == 0 && u16(8) == 0 && u16(10) == 0;
    return signature && noItems && length_ == sizeof record + u16(20);
}

// Any position is accepted, as a file accepts it, and reads beyond the end give
// nothing. minizip steps over a central record's extra blocks by seeking and reads
// a block header even where only 1 to 3 bytes of padding are left, so the step can
// land beyond the end of a small archive; refusing it would refuse the item.
void ArchiveFile::seekTo(std::uint64_t position) { position_ = position; }

std::size_t ArchiveFile::read(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    try {
        while (done < size && position_ < length_) {
            if (position_ >= windowStart_ && position_ < windowStart_ + windowLength_) {
                const std::size_t offset = static_cast<std::size_t>(position_ - windowStart_);
                const std::size_t take = std::min(size - done, windowLength_ - offset);
                std::memcpy(out + done, window_.data() + offset, take);
                done += take;
                position_ += take;
                continue;
            }
            file_->seek(static_cast<std::int64_t>(position_), SeekFrom::Begin);
            if (size - done >= kWindowBytes) {
                const std::size_t got = file_->read(out + done, size - done);
                if (got == 0) break;
                done += got;
                position_ += got;
                continue;
            }
            window_.resize(kWindowBytes);
            windowStart_ = position_;
            windowLength_ = file_->read(window_.data(), kWindowBytes);
            if (windowLength_ == 0) break;
        }
    } catch (const FileError&) {
        failed_ = true;
        windowLength_ = 0;
    }
    return done;
}

voidpf ArchiveFile::openStream(voidpf, const void* name, int) {
    auto* self = static_cast<ArchiveFile*>(const_cast<void*>(name));
    return self->failed_ ? nullptr : self;
}

uLong ArchiveFile::readStream(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(static_cast<ArchiveFile*>(stream)->read(buffer, size));
}

uLong ArchiveFile::writeStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ArchiveFile::tellStream(voidpf, voidpf stream) {
    return static_cast<ArchiveFile*>(stream)->position_;
}

long ArchiveFile::seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* self = static_cast<ArchiveFile*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = self->position_;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = self->length_;
            break;
        default:
            return -1;
    }
    // Offsets are unsigned in the callback's type; a backward step arrives wrapped.
    self->seekTo(base + offset);
    return 0;
}

int ArchiveFile::closeStream(voidpf, voidpf) {
    // The reader owns the file and closes it after minizip lets go of it.
    return 0;
}

int ArchiveFile::errorStream(voidpf, voidpf stream) {
    return static_cast<ArchiveFile*>(stream)->failed_ ? 1 : 0;
}

}  // namespace qw::zip
