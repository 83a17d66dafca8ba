#include "install/LocalFile.h"

#include "base/FileError.h"
#include "base/Trace.h"
#include "platform/Files.h"
#include "verify/HashCache.h"

namespace qw {

std::string localSizeText(FileSystem& files, const std::string& localName) {
    return inspectLocalFile(files, localName, std::string(), nullptr, nullptr).sizeText;
}

LocalState inspectLocalFile(FileSystem& files, const std::string& localName,
                            const std::string& expectedSize, const Sha256Digest* expected,
                            HashCache* hashes) {
    LocalState state;
    OpenedFile opened = files.open(localName, FileOpenOptions::readExclusive());
    if (!opened) return state;
    // The hash cache needs the time as well; one look at the file gives both.
    FileStatus status;
    try {
        status = opened.file->status();
    } catch (const FileError& error) {
        // A length that cannot be measured is treated like a file that cannot be opened.
        QW_TRACE("Failed to measure the length of %s: %s\n", localName.c_str(), error.what());
        return state;
    }
    state.sizeText = std::to_string(status.length);
    if (expected && hashes && state.sizeText == expectedSize) {
        const std::optional<Sha256Digest> digest = hashes->hashOf(localName, *opened.file, status);
        state.contentDiffers = !digest || *digest != *expected;
    }
    return state;
}

}  // namespace qw
