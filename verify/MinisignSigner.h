#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "verify/Minisign.h"

namespace qw {

// The maintainer's side of minisign's formats: reading a secret key file and writing
// signature files that `minisign -V` accepts.

struct MinisignSecretKey {
    MinisignKeyId keyId{};
    std::array<std::uint8_t, 64> key{};  // libsodium's Ed25519 secret key (seed, public key)

    MinisignSecretKey() = default;
    MinisignSecretKey(const MinisignSecretKey&) = default;
    MinisignSecretKey& operator=(const MinisignSecretKey&) = default;
    // Wiped when it goes, so no copy of the key lingers in freed memory.
    ~MinisignSecretKey();
};

enum class SecretKeyLoad {
    Loaded,
    Malformed,         // not a minisign secret key file
    Encrypted,         // protected by a password (not supported here)
    ChecksumMismatch,  // damaged: the checksum or the key's two halves disagree
};

// A whole secret key file as `minisign -G -W` writes it.
SecretKeyLoad parseSecretKey(const std::string& fileText, MinisignSecretKey& key);

MinisignPublicKey publicKeyOf(const MinisignSecretKey& key);
// The base64 line of the public key, as the second line of a .pub file holds it.
std::string publicKeyLine(const MinisignPublicKey& key);

// A new random key pair (for tests and key-making tools).
MinisignSecretKey generateSecretKey();

// A complete .minisig file for `message`. The trusted comment must be a single line.
std::string signMessage(const MinisignSecretKey& key, const std::string& message,
                        SignatureAlgorithm algorithm, const std::string& trustedComment,
                        const std::string& untrustedComment = "signature from quellwind-index");

}  // namespace qw
