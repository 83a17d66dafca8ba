/*
 * Keeps the accepted keys between starts as a head naming the root set, followed by the text of
 * the statement. Loading tells three cases apart: no record or one of another root gives the root,
 * a damaged one gives nothing, and a good one gives its keys.
 */
#include "verify/KeysRecord.h"

#include <cstdint>
#include <string>

#include "base/Encoding.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Files.h"
#include "verify/KeysStatement.h"

namespace qw {
namespace {

constexpr const char* kRecordHeader = "QUELLWIND_KEYS_STATE 1\n";
constexpr const char* kRootKey = "root ";
// A record of kMostKeys keys has about 1.2 KB.
constexpr std::size_t kRecordByteLimit = 8 * 1024;

std::string headOf(const KeySet& root) {
    return std::string(kRecordHeader) + kRootKey + fingerprint(root) + "\n";
}

}  // namespace

std::optional<KeysVersion> loadAcceptedKeys(FileSystem& files, const KeySet& root) {
    const KeysVersion built{1, root};
    // Asked separately because readSmallFile() giving nothing would not tell a missing file from
    // an unreadable one.
    if (!files.attributes(kKeysFile)) return built;
    const auto text = readSmallFile(files, kKeysFile, kRecordByteLimit);
    if (!text || text->compare(0, std::string(kRecordHeader).size(), kRecordHeader) != 0)
        return std::nullopt;
    const std::size_t rootEnd = text->find('\n', std::string(kRecordHeader).size());
    if (rootEnd == std::string::npos) return std::nullopt;
    const std::size_t rootStart = std::string(kRecordHeader).size() + std::string(kRootKey).size();
    std::uint8_t digest[32];
    if (text->compare(std::string(kRecordHeader).size(), std::string(kRootKey).size(), kRootKey) ||
        !fromLowerHex(text->substr(rootStart, rootEnd - rootStart), digest, sizeof digest))
        return std::nullopt;
    const auto keys = parseStatement(text->substr(rootEnd + 1));
    if (!keys) return std::nullopt;
    // Compared only after the whole record has been parsed, so a damaged one is refused even if
    // its root differs.
    if (text->substr(0, rootEnd + 1) != headOf(root)) return built;
    return keys;
}

bool saveAcceptedKeys(FileSystem& files, const KeySet& root, const KeysVersion& keys) {
    return writeReplacing(files, kKeysFile, headOf(root) + statementText(keys));
}

}  // namespace qw
