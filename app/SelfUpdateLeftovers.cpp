/*
 * Lists the current folder once and hands every name that fits the program's backup pattern to the
 * quiet delete.
 */
#include "app/SelfUpdateLeftovers.h"

#include <optional>
#include <vector>

#include "install/PassNames.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"

namespace qw {

bool isSelfUpdateLeftover(const std::string& name, const std::string& programName) {
    return isBackupNameOf(name, programName, LetterCase::Any);
}

void removeSelfUpdateLeftovers(FileSystem& files, const std::string& programName) {
    // Without a program name there is nothing to match against, so the folder is not even listed.
    if (programName.empty()) return;
    const std::optional<std::vector<std::string>> names = files.listFiles(".");
    if (!names) return;
    for (const std::string& name : *names) {
        if (isSelfUpdateLeftover(name, programName))
            removeQuietly(files, name, "The leftover " + name);
    }
}

}  // namespace qw
