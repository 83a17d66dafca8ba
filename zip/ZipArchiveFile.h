#pragma once

#include <ioapi.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Files.h"

namespace qw::zip {

// The open archive file as minizip sees it. minizip reads headers a few bytes at a
// time and seeks before each read, so small reads are served from one buffered
// window; item data (16 KB requests) goes straight to the file.
class ArchiveFile {
  public:
    explicit ArchiveFile(std::unique_ptr<File> file);

    // Callbacks whose "file name" argument is this object (see unzOpen2_64).
    zlib_filefunc64_def callbacks();

    void close();
    // Bytes in the archive file: whatever the records claim, nothing lies beyond.
    std::uint64_t length() const { return length_; }
    // The file is an end-of-central-directory record with no items and nothing else
    // but its comment.
    bool isEmptyArchive();

  private:
    std::size_t read(void* buffer, std::size_t size);
    void seekTo(std::uint64_t position);

    static voidpf openStream(voidpf opaque, const void* name, int mode);
    static uLong readStream(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static uLong writeStream(voidpf opaque, voidpf stream, const void* buffer, uLong size);
    static ZPOS64_T tellStream(voidpf opaque, voidpf stream);
    static long seekStream(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static int closeStream(voidpf opaque, voidpf stream);
    static int errorStream(voidpf opaque, voidpf stream);

    std::unique_ptr<File> file_;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;
    std::vector<unsigned char> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowLength_ = 0;
    bool failed_ = false;
};

}  // namespace qw::zip
