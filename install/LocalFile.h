#pragma once

#include <string>

#include "platform/Sha256.h"

namespace qw {

class FileSystem;
class HashCache;

// The local file's length in decimal, or "" when it cannot be opened (absent, no
// access, held open elsewhere) or its length cannot be measured. The length is the full
// 64-bit value, so files of 2 GiB and more get their true size.
std::string localSizeText(FileSystem& files, const std::string& localName);

// A local file as the out-of-date test sees it, from one open: its size text (as
// localSizeText gives it) and, when that equals `expectedSize` and a hash is listed,
// whether its content's SHA-256 differs from the listed one (read through `hashes`;
// a file that cannot be read counts as different).
struct LocalState {
    std::string sizeText;
    bool contentDiffers = false;
};
LocalState inspectLocalFile(FileSystem& files, const std::string& localName,
                            const std::string& expectedSize, const Sha256Digest* expected,
                            HashCache* hashes);

}  // namespace qw
