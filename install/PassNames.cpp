/*
 * Builds the temporary and backup names that a pass writes, and recognises them when they are read
 * back. The constructor and reserve fill one sorted list of taken names, and temp and backups pass
 * over the candidates they find there. Temporary names that had to move are remembered per entry
 * until reserve adds a name, so a caller must ask temp again after reserve returns true.
 */
#include "install/PassNames.h"

#include <algorithm>

#include "base/AsciiText.h"
#include "base/LocalNames.h"
#include "index/IndexReader.h"
#include "install/FilePlacement.h"

namespace qw {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kBackupSuffix = ".bak";
// How far the backup names are walked past listed ones: an index that lists more of
// them than that leaves the entry fewer names to try, not a long walk.
constexpr int kBackupWalkLimit = 64;

}  // namespace

std::string tempName(const std::string& localName) { return localName + ".tmp"; }

std::string backupName(const std::string& localName, const std::string& localSize) {
    return localName + "." + localSize + ".bak";
}

bool isTempNameOf(std::string_view name, std::string_view localName) {
    if (localName.empty() || !startsWith(name, localName)) return false;
    const std::string_view rest = name.substr(localName.size());
    if (rest == kTempSuffix) return true;
    constexpr std::string_view kMoved = ".tmp.tmp";
    // The size is checked first because the subtraction below could wrap on a shorter rest. For
    // ".12.tmp.tmp", 11 long, 11 - 1 - 8 = 2 characters are left, "12"; ".tmp.tmp" has no room for
    // a digit and is refused.
    if (rest.size() <= 1 + kMoved.size() || !startsWith(rest, ".") || !endsWith(rest, kMoved))
        return false;
    const std::string_view digits = rest.substr(1, rest.size() - 1 - kMoved.size());
    return digits.size() <= 20 && isDigits(digits);
}

std::optional<std::string_view> backupSizeText(std::string_view name, std::string_view localName,
                                               LetterCase letterCase) {
    if (localName.empty()) return std::nullopt;
    const bool front = letterCase == LetterCase::Any ? startsWithIgnoringCase(name, localName)
                                                     : startsWith(name, localName);
    if (!front) return std::nullopt;
    std::string_view rest = name.substr(localName.size());
    if (!startsWith(rest, ".")) return std::nullopt;
    rest.remove_prefix(1);
    const std::string_view size = rest.substr(0, rest.find_first_not_of("0123456789"));
    rest.remove_prefix(size.size());
    if (rest.empty()) return std::nullopt;
    // For "b.txt.12.bak.bak" the size is "12" and two rounds use up the rest. "b.txt..bak" gives
    // an empty size, which still counts as a match, while "b.txt.12" has nothing after its digits
    // and was refused above.
    for (; !rest.empty(); rest.remove_prefix(kBackupSuffix.size())) {
        if (!startsWith(rest, kBackupSuffix)) return std::nullopt;
    }
    return size;
}

PassNames::PassNames(const std::vector<IndexRecord>& records) {
    for (const IndexRecord& record : records) {
        // The suffixes hold no separator: of the file names' comparison, only the letter
        // case applies to them.
        if (endsWithIgnoringCase(record.localName, kTempSuffix) ||
            endsWithIgnoringCase(record.localName, kBackupSuffix))
            listed_.push_back(record.localName);
    }
    std::sort(listed_.begin(), listed_.end(),
              [](std::string_view a, std::string_view b) { return compareFileNames(a, b) < 0; });
}

bool PassNames::reserve(const std::vector<std::string>& names) {
    bool added = false;
    for (const std::string& name : names) {
        if (!endsWithIgnoringCase(name, kTempSuffix) && !endsWithIgnoringCase(name, kBackupSuffix))
            continue;
        if (listed(name)) continue;
        // A deque leaves its elements where they are on push_back, so the views that listed_ holds
        // of earlier names stay valid. Inserting at the upper bound keeps the order that the
        // binary search in listed needs.
        reserved_.push_back(name);
        const auto at = std::upper_bound(
            listed_.begin(), listed_.end(), std::string_view(reserved_.back()),
            [](std::string_view a, std::string_view b) { return compareFileNames(a, b) < 0; });
        listed_.insert(at, reserved_.back());
        added = true;
    }
    // Walked again from the names as they are now.
    if (added) moved_.clear();
    return added;
}

bool PassNames::listed(std::string_view name) const {
    return std::binary_search(
        listed_.begin(), listed_.end(), name,
        [](std::string_view a, std::string_view b) { return compareFileNames(a, b) < 0; });
}

bool PassNames::tempMoved(const std::string& localName) const {
    return !listed_.empty() && listed(tempName(localName));
}

std::string PassNames::temp(const std::string& localName) {
    if (!tempMoved(localName)) return tempName(localName);
    const std::string key = fileNameKey(localName);
    const auto known = moved_.find(key);
    if (known != moved_.end()) return known->second;
    // Each listed name rules out one n at most, so the walk ends within as many steps
    // as the index lists names.
    std::string moved;
    for (std::size_t n = 1;; ++n) {
        const std::string candidate = localName + "." + std::to_string(n) + ".tmp";
        // An entry listed as "b.txt.1.tmp" would itself download under "b.txt.1.tmp.tmp", so for
        // "b.txt" n = 1 is passed over even when that longer name is not listed, and n = 2 is
        // tried.
        if (listed(candidate)) continue;
        moved = candidate + ".tmp";
        if (!listed(moved)) break;
    }
    moved_.emplace(key, moved);
    return moved;
}

std::vector<std::string> PassNames::backups(const std::string& localName,
                                            const std::string& localSize) const {
    std::vector<std::string> names;
    std::string name = backupName(localName, localSize);
    for (int walked = 0;
         walked < kBackupWalkLimit && names.size() + 1 < static_cast<std::size_t>(kAttemptLimit);
         ++walked, name += kBackupSuffix) {
        // A listed name uses up a step of the walk but none of the four places: with size "12" and
        // "b.txt.12.bak" listed, the first name given is "b.txt.12.bak.bak".
        if (listed_.empty() || !listed(name)) names.push_back(name);
    }
    return names;
}

}  // namespace qw
