/*
 * Reads minisign public keys and signature files into fixed-size arrays and checks a message
 * against them with libsodium. Parsing looks only at form: line count, prefixes, decoded lengths
 * and algorithm letters. A parsed signature therefore proves nothing until verifySignature has
 * checked both the message signature and the global one under the key whose id it carries. Bad
 * input gives an empty optional or a SignatureCheck value.
 */
#include "verify/Minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/AsciiText.h"
#include "base/Encoding.h"
#include "verify/Sodium.h"

namespace qw {
namespace {

constexpr const char* kUntrustedPrefix = "untrusted comment: ";
constexpr const char* kTrustedPrefix = "trusted comment: ";
// minisign's own limits on the comment lines.
constexpr std::size_t kUntrustedCommentMax = 1024;
// The limit is compared with the whole line, prefix included, so a trusted comment has room for
// 8192 - 17 = 8175 bytes of text.
constexpr std::size_t kTrustedCommentMax = 8192;

// Splits at LF, dropping one CR before each LF; a final LF ends the last line rather
// than starting an empty one.
std::vector<std::string> splitLines(const std::string& text) {
    // "a\r\nb\n" gives "a" and "b"; "a\n\nb" gives three lines, the middle one empty.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::optional<MinisignPublicKey> parsePublicKey(const std::string& base64Line) {
    const auto bytes = decodeBase64(base64Line);
    if (!bytes || bytes->size() != 2 + 8 + 32) return std::nullopt;
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    MinisignPublicKey key;
    std::memcpy(key.keyId.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::optional<MinisignSignature> parseSignature(const std::string& fileText) {
    const std::vector<std::string> lines = splitLines(fileText);
    // A blank line at the end makes a fifth line and is refused; parseSignatures cuts a file of
    // several signatures into pieces of four lines first.
    if (lines.size() != 4) return std::nullopt;
    if (!startsWith(lines[0], kUntrustedPrefix) || lines[0].size() > kUntrustedCommentMax)
        return std::nullopt;
    if (!startsWith(lines[2], kTrustedPrefix) || lines[2].size() > kTrustedCommentMax)
        return std::nullopt;

    const auto signature = decodeBase64(lines[1]);
    if (!signature || signature->size() != 2 + 8 + 64) return std::nullopt;
    MinisignSignature parsed;
    if ((*signature)[0] != 'E') return std::nullopt;
    if ((*signature)[1] == 'd') {
        parsed.algorithm = SignatureAlgorithm::Legacy;
    } else if ((*signature)[1] == 'D') {
        parsed.algorithm = SignatureAlgorithm::Prehashed;
    } else {
        return std::nullopt;
    }
    // Offsets in the 74 decoded bytes: 0 the algorithm, 2 the key id, 10 the signature.
    std::memcpy(parsed.keyId.data(), signature->data() + 2, 8);
    std::memcpy(parsed.signature.data(), signature->data() + 10, 64);

    const auto global = decodeBase64(lines[3]);
    if (!global || global->size() != 64) return std::nullopt;
    std::memcpy(parsed.globalSignature.data(), global->data(), 64);
    parsed.trustedComment = lines[2].substr(std::strlen(kTrustedPrefix));
    return parsed;
}

SignatureCheck verifySignature(const MinisignPublicKey& key, const MinisignSignature& signature,
                               const std::string& message) {
    // The id only picks the key: neither signature covers it, so the proof comes from the checks
    // below.
    if (signature.keyId != key.keyId) return SignatureCheck::OtherKey;
    if (!ensureSodium()) return SignatureCheck::Invalid;

    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    int verified = -1;
    if (signature.algorithm == SignatureAlgorithm::Legacy) {
        verified = crypto_sign_verify_detached(signature.signature.data(), bytes, message.size(),
                                               key.key.data());
    } else {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        // The full 64 bytes without a hash key, as signMessage makes them; a shorter BLAKE2b
        // output is a different hash, not a prefix of this one.
        crypto_generichash(hash, sizeof hash, bytes, message.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash,
                                               key.key.data());
    }
    if (verified != 0) return SignatureCheck::Invalid;

    // The trusted comment is bound to this signature by the global one.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    // The order counts: 64 signature bytes, then the comment text without its prefix, the same
    // bytes signMessage signs.
    global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
    if (crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(),
                                    key.key.data()) != 0)
        return SignatureCheck::Invalid;
    return SignatureCheck::Valid;
}

std::string keyIdText(const MinisignKeyId& keyId) {
    std::string text;
    // Testing before the decrement takes i from 7 to 0 without wrapping below zero. Bytes 01 02 03
    // 04 05 06 07 08 give "0807060504030201".
    for (std::size_t i = keyId.size(); i-- > 0;) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", keyId[i]);
        text += digits;
    }
    return text;
}

}  // namespace qw
