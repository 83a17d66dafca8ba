/*
 * Builds key sets from text, decides whether they may be used, and gives each a fingerprint for
 * telling sets apart. parseKeyList() hands out only what isUsable() accepts, and parseStatement()
 * holds its sets to the same check.
 */
#include "verify/KeySet.h"

#include <algorithm>
#include <memory>

#include "base/Encoding.h"
#include "platform/Sha256.h"
#include "verify/MinisignSigner.h"

namespace qw {

bool isUsable(const KeySet& set) {
    // The count is checked first, which also keeps the comparison of pairs below small: 16 keys
    // make 120 pairs.
    if (set.keys.empty() || set.keys.size() > kMostKeys) return false;
    if (set.threshold < 1 || set.threshold > set.keys.size()) return false;
    for (std::size_t i = 0; i < set.keys.size(); ++i) {
        for (std::size_t j = i + 1; j < set.keys.size(); ++j) {
            if (set.keys[i].keyId == set.keys[j].keyId || set.keys[i].key == set.keys[j].key)
                return false;
        }
    }
    return true;
}

std::optional<KeySet> parseKeyList(const std::string& lines, std::size_t threshold) {
    KeySet set;
    set.threshold = threshold;
    std::size_t at = 0;
    while ((at = lines.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
        const std::size_t end = lines.find_first_of(" \t\r\n", at);
        // For the last key `end` may be npos; substr() then takes the rest, and the next search
        // from npos ends the loop.
        const auto key = parsePublicKey(lines.substr(at, end - at));
        // A 17th key refuses the whole list; it is not cut to the first 16.
        if (!key || set.keys.size() == kMostKeys) return std::nullopt;
        set.keys.push_back(*key);
        at = end;
    }
    if (!isUsable(set)) return std::nullopt;
    return set;
}

// The result points into `set` and holds only while that set lives and its keys are not changed.
const MinisignPublicKey* findKey(const KeySet& set, const MinisignKeyId& keyId) {
    for (const MinisignPublicKey& key : set.keys)
        if (key.keyId == keyId) return &key;
    return nullptr;
}

std::string fingerprint(const KeySet& set) {
    std::vector<std::string> lines;
    for (const MinisignPublicKey& key : set.keys) lines.push_back(publicKeyLine(key));
    // Sorting makes the order of the keys irrelevant, while another threshold gives another
    // fingerprint. Changing this text would make loadAcceptedKeys() take existing records for
    // those of another root.
    std::sort(lines.begin(), lines.end());
    std::string canonical = "threshold " + std::to_string(set.threshold) + "\n";
    for (const std::string& line : lines) canonical += "key " + line + "\n";
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(canonical.data(), canonical.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

}  // namespace qw
