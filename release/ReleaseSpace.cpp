/*
 * Adds up the listed sizes of what a release still has to stage, and writes byte counts as
 * megabytes with one decimal. Entries that are current, already staged whole or without a usable
 * listed size add nothing to the sum.
 */
#include "release/ReleaseSpace.h"

#include <optional>
#include <set>

#include "base/Strings.h"
#include "index/IndexReader.h"
#include "install/EntryStates.h"
#include "install/LocalFile.h"
#include "install/PassNames.h"

namespace qw {

std::uint64_t releaseBytesNeeded(FileSystem& files, const std::vector<IndexRecord>& records,
                                 EntryStates& states, PassNames& names) {
    std::uint64_t needed = 0;
    // A name listed again with the same size is staged once.
    std::set<std::pair<std::string_view, std::string_view>> counted;
    for (const IndexRecord& record : records) {
        const IndexEntry entry = entryOf(record);
        if (entry.localName.empty() || !isInstallableName(entry.localName)) continue;
        // The same name with another size is a different pair and is counted as well.
        if (!counted.emplace(record.localName, record.expectedSize).second) continue;
        if (!states.ahead(entry).outOfDate) continue;
        const std::optional<std::uint64_t> size = listedSize(entry);
        if (!size) continue;
        // Staged whole by an earlier start: already on the disk (checked at its turn).
        if (localSizeText(files, names.temp(entry.localName)) == entry.expectedSize) continue;
        needed += *size;
    }
    return needed;
}

std::string megabytesText(std::uint64_t bytes, bool roundUp) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    std::uint64_t whole = bytes / kMiB;
    const std::uint64_t rest = bytes % kMiB;
    std::uint64_t tenth = rest * 10 / kMiB;
    // 2088576 bytes are 1 MiB and 1040000 more, which gives tenth 9 with a remainder. Rounded down
    // that is 1.9; rounded up tenth becomes 10 and carries, giving 2.0.
    if (roundUp && rest * 10 % kMiB != 0 && ++tenth == 10) {
        tenth = 0;
        ++whole;
    }
    return std::to_string(whole) + loadString(IDS_DECIMAL_POINT) + std::to_string(tenth);
}

}  // namespace qw
