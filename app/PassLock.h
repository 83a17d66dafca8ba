#pragma once

#include <memory>

#include "platform/Files.h"

namespace qw {

// Held for the whole pass, so that a second start in the same mod folder ends at once
// instead of writing over the first one's files. The operating system drops it with
// the process, so a pass that dies never blocks the next one.
constexpr const char* kLockFile = ".quellwind/lock";

struct PassLock {
    std::unique_ptr<FileLock> lock;
    bool heldElsewhere = false;  // another pass runs in this folder
};

// Takes the lock, making .quellwind/ where it is missing. A lock that cannot be had
// for any other reason (a folder that cannot be written) does not stop the pass: the
// pass then runs unguarded, as it would have run anyway.
PassLock lockFolder(FileSystem& files);

}  // namespace qw
