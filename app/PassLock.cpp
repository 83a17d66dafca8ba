/*
 * Makes the folder before locking, because the lock file lies inside it; a null lock alone does
 * not mean another pass runs, so callers must test heldElsewhere.
 */
#include "app/PassLock.h"

#include "base/Trace.h"
#include "ownfiles/OwnFiles.h"

namespace qw {

PassLock lockFolder(FileSystem& files) {
    files.createFolder(kOwnFolder);  // false when it is there already
    LockResult taken = files.lock(kLockFile);
    PassLock result;
    result.heldElsewhere = taken.heldElsewhere;
    result.lock = std::move(taken.lock);
    if (!result.lock && !result.heldElsewhere)
        QW_TRACE("Cannot lock %s, Error:%d; going on without\n", kLockFile,
                 static_cast<int>(taken.error));
    return result;
}

}  // namespace qw
