#include "verify/SignatureSet.h"

#include "base/Decimal.h"

namespace qw {
namespace {

constexpr std::size_t kLinesPerSignature = 4;

// The version in one field of a trusted comment, written as digits without leading
// zeros; nothing for any other field.
std::optional<std::uint64_t> keysField(const std::string& field) {
    const std::string prefix = kKeysField;
    if (field.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string digits = field.substr(prefix.size());
    std::uint64_t version = 0;
    if (!parseDecimal64(digits, version) || std::to_string(version) != digits) return std::nullopt;
    return version;
}

}  // namespace

std::optional<std::vector<MinisignSignature>> parseSignatures(const std::string& fileText) {
    std::vector<MinisignSignature> signatures;
    std::size_t start = 0;
    while (start < fileText.size()) {
        // Four lines, through the fourth line end (or the end of the text).
        std::size_t end = start;
        for (std::size_t line = 0; line < kLinesPerSignature && end < fileText.size(); ++line) {
            const std::size_t lineEnd = fileText.find('\n', end);
            end = lineEnd == std::string::npos ? fileText.size() : lineEnd + 1;
        }
        if (signatures.size() == kMostSignatures) return std::nullopt;
        const auto signature = parseSignature(fileText.substr(start, end - start));
        if (!signature) return std::nullopt;
        signatures.push_back(*signature);
        start = end;
    }
    if (signatures.empty()) return std::nullopt;
    return signatures;
}

SignerCount countSigners(const KeySet& set, const std::vector<MinisignSignature>& signatures,
                         const std::string& message) {
    SignerCount count;
    // Keys of a usable set have distinct ids, so each signature meets one key at most.
    for (const MinisignPublicKey& key : set.keys) {
        for (const MinisignSignature& signature : signatures) {
            if (signature.keyId != key.keyId) continue;
            count.ofTheSet = true;
            if (verifySignature(key, signature, message) == SignatureCheck::Valid) {
                ++count.valid;
                break;
            }
            count.invalid = true;
        }
    }
    return count;
}

std::uint64_t keysVersionNamed(const std::vector<MinisignSignature>& signatures) {
    std::uint64_t highest = 1;
    for (const MinisignSignature& signature : signatures) {
        const std::string& comment = signature.trustedComment;
        std::size_t start = 0;
        while (start <= comment.size()) {
            std::size_t end = comment.find('\t', start);
            if (end == std::string::npos) end = comment.size();
            const auto version = keysField(comment.substr(start, end - start));
            if (version && *version > highest) highest = *version;
            start = end + 1;
        }
    }
    return highest;
}

}  // namespace qw
