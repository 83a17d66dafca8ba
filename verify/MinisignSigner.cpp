/*
 * Decodes a minisign secret key file, unlocking it when it is encrypted, and writes signature
 * files in the form parseSignature and verifySignature take. parseSecretKey works in one decoded
 * buffer: it checks the letters at the front, XORs the key stream over an encrypted tail, compares
 * the checksum and then the two key halves, and only then fills the caller's key. signMessage
 * signs twice, first the message or its hash, then that signature together with the trusted
 * comment.
 */
#include "verify/MinisignSigner.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "base/Encoding.h"
#include "verify/Sodium.h"

namespace qw {
namespace {

// Layout of a decoded secret key: signature algorithm, key derivation algorithm,
// checksum algorithm, salt, two 8-byte cost limits, then (encrypted unless the
// derivation is "\0\0") the key id, the secret key and a BLAKE2b-256 checksum over
// the signature algorithm, key id and secret key.
constexpr std::size_t kSaltBytes = 32;
constexpr std::size_t kHeadBytes = 2 + 2 + 2 + kSaltBytes + 8 + 8;
// 54 + 104 = 158 bytes; parseSecretKey takes no other length, which keeps its fixed offsets inside
// the buffer.
constexpr std::size_t kSecretKeyFileBytes = kHeadBytes + 8 + 64 + 32;

std::uint64_t littleEndian64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    // Starting at the last byte leaves bytes[0] lowest whatever the host's byte order: 00 01
    // followed by six zero bytes gives 256.
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

std::string secondLine(const std::string& text, bool& ok) {
    const std::size_t first = text.find('\n');
    // Only a text without any LF fails here; "a\n" gives an empty second line, which the caller's
    // length check refuses.
    ok = first != std::string::npos;
    if (!ok) return std::string();
    std::size_t end = text.find('\n', first + 1);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(first + 1, end - first - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

MinisignSecretKey::~MinisignSecretKey() { sodium_memzero(key.data(), key.size()); }

SecretKeyLoad parseSecretKey(const std::string& fileText, MinisignSecretKey& key,
                             const KeyUnlocker& unlock) {
    if (fileText.rfind("untrusted comment: ", 0) != 0) return SecretKeyLoad::Malformed;
    bool ok = false;
    const std::string line = secondLine(fileText, ok);
    if (!ok) return SecretKeyLoad::Malformed;
    auto bytes = decodeBase64(line);
    if (!bytes || bytes->size() != kSecretKeyFileBytes) return SecretKeyLoad::Malformed;
    // b points into the buffer that is decrypted in place below, so the key id, secret and
    // checksum pointers taken later read the plain bytes.
    const std::uint8_t* b = bytes->data();
    if (b[0] != 'E' || b[1] != 'd' || b[4] != 'B' || b[5] != '2') return SecretKeyLoad::Malformed;
    const bool encrypted = b[2] != 0 || b[3] != 0;
    if (encrypted) {
        const bool scrypt = b[2] == 'S' && b[3] == 'c';
        std::uint8_t stream[8 + 64 + 32];
        // An unknown derivation stops before unlock is called and counts as Malformed; scrypt
        // without an unlocker, or with one that returns false, counts as Encrypted. The salt is at
        // offset 6, the cost limits at 38 and 46.
        if (!scrypt || !unlock ||
            !unlock(b + 6, littleEndian64(b + 38), littleEndian64(b + 46), stream, sizeof stream)) {
            sodium_memzero(bytes->data(), bytes->size());
            return scrypt ? SecretKeyLoad::Encrypted : SecretKeyLoad::Malformed;
        }
        for (std::size_t i = 0; i < sizeof stream; ++i) bytes->data()[kHeadBytes + i] ^= stream[i];
        sodium_memzero(stream, sizeof stream);
    }
    if (!ensureSodium()) return SecretKeyLoad::Malformed;

    const std::uint8_t* keyId = b + kHeadBytes;
    const std::uint8_t* secret = keyId + 8;
    const std::uint8_t* checksum = secret + 64;
    std::uint8_t expected[32];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof expected);
    crypto_generichash_update(&state, b, 2);
    crypto_generichash_update(&state, keyId, 8);
    crypto_generichash_update(&state, secret, 64);
    crypto_generichash_final(&state, expected, sizeof expected);
    // minisign 0.11 leaves the checksum of a key without password all zeros.
    const std::uint8_t zeros[32] = {};
    bool intact = sodium_memcmp(expected, checksum, sizeof expected) == 0 ||
                  (!encrypted && sodium_memcmp(zeros, checksum, sizeof zeros) == 0);
    // Only an encrypted key leaves here: a wrong password turns the tail into noise, so its
    // checksum fails. A key without password goes on and ends as ChecksumMismatch.
    if (encrypted && !intact) {
        sodium_memzero(bytes->data(), bytes->size());
        return SecretKeyLoad::WrongPassword;
    }
    // Either way the public half must be the one the secret seed gives.
    std::uint8_t derivedPublic[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t derivedSecret[crypto_sign_SECRETKEYBYTES];
    // Only the first 32 bytes of secret, the seed, are read here; the stored public half is
    // compared with the result afterwards.
    crypto_sign_seed_keypair(derivedPublic, derivedSecret, secret);
    sodium_memzero(derivedSecret, sizeof derivedSecret);
    if (sodium_memcmp(derivedPublic, secret + 32, sizeof derivedPublic) != 0) intact = false;
    // On failure the caller's key keeps what it held.
    if (intact) {
        std::memcpy(key.keyId.data(), keyId, 8);
        std::memcpy(key.key.data(), secret, 64);
    }
    sodium_memzero(bytes->data(), bytes->size());
    return intact ? SecretKeyLoad::Loaded : SecretKeyLoad::ChecksumMismatch;
}

MinisignPublicKey publicKeyOf(const MinisignSecretKey& key) {
    MinisignPublicKey pub;
    pub.keyId = key.keyId;
    // libsodium keeps the public key in the second half of the secret key.
    std::memcpy(pub.key.data(), key.key.data() + 32, 32);
    return pub;
}

std::string publicKeyLine(const MinisignPublicKey& key) {
    std::uint8_t bytes[2 + 8 + 32] = {'E', 'd'};
    std::memcpy(bytes + 2, key.keyId.data(), 8);
    std::memcpy(bytes + 10, key.key.data(), 32);
    return encodeBase64(bytes, sizeof bytes);
}

MinisignSecretKey generateSecretKey() {
    MinisignSecretKey key;
    if (!ensureSodium()) return key;
    std::uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(publicKey, key.key.data());
    randombytes_buf(key.keyId.data(), key.keyId.size());
    return key;
}

std::string signMessage(const MinisignSecretKey& key, const std::string& message,
                        SignatureAlgorithm algorithm, const std::string& trustedComment,
                        const std::string& untrustedComment) {
    ensureSodium();
    const bool legacy = algorithm == SignatureAlgorithm::Legacy;
    std::uint8_t signed_[2 + 8 + 64] = {'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
    std::memcpy(signed_ + 2, key.keyId.data(), 8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (legacy) {
        crypto_sign_detached(signed_ + 10, nullptr, bytes, message.size(), key.key.data());
    } else {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, bytes, message.size(), nullptr, 0);
        crypto_sign_detached(signed_ + 10, nullptr, hash, sizeof hash, key.key.data());
    }
    // Bytes 10 to 73 are the bare signature; the algorithm letters and key id stay out, as in
    // verifySignature.
    std::vector<unsigned char> global(signed_ + 10, signed_ + 74);
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    std::uint8_t globalSignature[64];
    crypto_sign_detached(globalSignature, nullptr, global.data(), global.size(), key.key.data());

    // A line end inside either comment would add a line, and parseSignature takes exactly four.
    return "untrusted comment: " + untrustedComment + "\n" + encodeBase64(signed_, sizeof signed_) +
           "\ntrusted comment: " + trustedComment + "\n" +
           encodeBase64(globalSignature, sizeof globalSignature) + "\n";
}

}  // namespace qw
