/*
 * Measures the local file of each installable index entry in one walk and adds up the bytes that
 * staging the out-of-date ones takes. Results are kept by name and expected size, so measured
 * answers later without touching the disk.
 */
#include "app/ReleaseSpace.h"

#include <optional>

#include "app/PassNames.h"
#include "base/Strings.h"
#include "index/IndexReader.h"
#include "index/ListedHashes.h"
#include "platform/Files.h"
#include "verify/HashCache.h"

namespace qw {
namespace {

// The newline keeps the parts apart: without it, a1 with size 23 and a12 with size 3 would share a
// key.
std::string keyOf(const std::string& localName, const std::string& expectedSize) {
    return localName + '\n' + expectedSize;
}

}  // namespace

ReleaseSpace::ReleaseSpace(FileSystem& files, IndexReader& index, const ListedHashes& listed,
                           PassNames& names, HashCache& hashes) {
    index.start();
    IndexEntry entry;
    while (index.next(entry)) {
        if (entry.localName.empty() || !isInstallableName(entry.localName)) continue;
        const std::string key = keyOf(entry.localName, entry.expectedSize);
        // A repeated name and size counts once; the same name with another size is measured
        // separately.
        if (measured_.count(key)) continue;
        const std::optional<Sha256Digest> digest = listed.find(entry.localName);
        const LocalState local = inspectLocalFile(files, entry.localName, entry.expectedSize,
                                                  digest ? &*digest : nullptr, &hashes);
        measured_.emplace(key, local);
        if (!isOutOfDate(local.sizeText, entry) && !local.contentDiffers) continue;
        const std::optional<std::uint64_t> size = listedSize(entry);
        if (!size) continue;
        // Staged whole by an earlier start: already on the disk (checked at its turn).
        if (localSizeText(files, names.temp(entry.localName)) == entry.expectedSize) continue;
        needed_ += *size;
    }
}

const LocalState* ReleaseSpace::measured(const std::string& localName,
                                         const std::string& expectedSize) const {
    const auto found = measured_.find(keyOf(localName, expectedSize));
    return found == measured_.end() ? nullptr : &found->second;
}

std::string megabytesText(std::uint64_t bytes, bool roundUp) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    std::uint64_t whole = bytes / kMiB;
    const std::uint64_t rest = bytes % kMiB;
    std::uint64_t tenth = rest * 10 / kMiB;
    // 2500000 bytes give 2 whole, 3 tenths and a remainder: 2.4 rounded up, 2.3 down. 2097151
    // bytes rounded up carry from 1.9 to 2.0. The increment stands last in the condition so that
    // it runs only when there is a remainder to round up.
    if (roundUp && rest * 10 % kMiB != 0 && ++tenth == 10) {
        tenth = 0;
        ++whole;
    }
    return std::to_string(whole) + loadString(IDS_DECIMAL_POINT) + std::to_string(tenth);
}

}  // namespace qw
