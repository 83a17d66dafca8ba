#include "app/SelfUpdateLeftovers.h"

#include <optional>
#include <vector>

#include "base/AsciiText.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"

namespace qw {
bool isSelfUpdateLeftover(const std::string& name, const std::string& programName) {
    if (programName.empty() || !startsWithIgnoringCase(name, programName + ".")) return false;
    std::size_t at = programName.size() + 1;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    const std::string bak = ".bak";
    if (at == name.size()) return false;  // no ".bak" at all
    for (; at < name.size(); at += bak.size()) {
        if (name.compare(at, bak.size(), bak) != 0) return false;
    }
    return true;
}

void removeSelfUpdateLeftovers(FileSystem& files, const std::string& programName) {
    if (programName.empty()) return;
    const std::optional<std::vector<std::string>> names = files.listFiles(".");
    if (!names) return;
    for (const std::string& name : *names) {
        if (isSelfUpdateLeftover(name, programName))
            removeQuietly(files, name, "The leftover " + name);
    }
}

}  // namespace qw
