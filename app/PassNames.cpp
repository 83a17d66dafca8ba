#include "app/PassNames.h"

#include <algorithm>

#include "app/FilePlacement.h"
#include "index/IndexReader.h"

namespace qw {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kBackupSuffix = ".bak";
// How far the backup names are walked past listed ones: an index that lists more of
// them than that leaves the entry fewer names to try, not a long walk.
constexpr int kBackupWalkLimit = 64;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

char keyChar(char c) {
    if (c == '\\') return '/';
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// The next character of `name` from `at` as names are compared; false at the end.
bool nextKeyChar(std::string_view name, std::size_t& at, char& out) {
    if (at == name.size()) return false;
    out = keyChar(name[at]);
    if (isSeparator(name[at])) {
        while (at < name.size() && isSeparator(name[at])) ++at;
    } else {
        ++at;
    }
    return true;
}

int compareNames(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        char x = 0;
        char y = 0;
        const bool moreA = nextKeyChar(a, i, x);
        const bool moreB = nextKeyChar(b, j, y);
        if (!moreA || !moreB) return moreA ? 1 : (moreB ? -1 : 0);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
}

bool endsWith(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (keyChar(name[name.size() - suffix.size() + i]) != suffix[i]) return false;
    }
    return true;
}

// The key a local name is remembered by in moved_.
std::string keyOf(std::string_view name) {
    std::string key;
    std::size_t at = 0;
    char c = 0;
    while (nextKeyChar(name, at, c)) key += c;
    return key;
}

}  // namespace

std::string tempName(const std::string& localName) { return localName + ".tmp"; }

std::string backupName(const std::string& localName, const std::string& localSize) {
    return localName + "." + localSize + ".bak";
}

bool sameFileName(std::string_view a, std::string_view b) { return compareNames(a, b) == 0; }

PassNames::PassNames(IndexReader& index) {
    if (index.start() != IndexReader::StartResult::Entries) return;
    IndexRecord record;
    while (index.next(record)) {
        if (endsWith(record.localName, kTempSuffix) || endsWith(record.localName, kBackupSuffix))
            listed_.push_back(record.localName);
    }
    std::sort(listed_.begin(), listed_.end(),
              [](std::string_view a, std::string_view b) { return compareNames(a, b) < 0; });
}

bool PassNames::listed(std::string_view name) const {
    return std::binary_search(
        listed_.begin(), listed_.end(), name,
        [](std::string_view a, std::string_view b) { return compareNames(a, b) < 0; });
}

bool PassNames::tempMoved(const std::string& localName) const {
    return !listed_.empty() && listed(tempName(localName));
}

std::string PassNames::temp(const std::string& localName) {
    if (!tempMoved(localName)) return tempName(localName);
    const std::string key = keyOf(localName);
    const auto known = moved_.find(key);
    if (known != moved_.end()) return known->second;
    // Each listed name rules out one n at most, so the walk ends within as many steps
    // as the index lists names.
    std::string moved;
    for (std::size_t n = 1;; ++n) {
        const std::string candidate = localName + "." + std::to_string(n) + ".tmp";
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
        if (listed_.empty() || !listed(name)) names.push_back(name);
    }
    return names;
}

}  // namespace qw
