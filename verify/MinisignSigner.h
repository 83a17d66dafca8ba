#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    Encrypted,         // protected by a password, and no way to unlock it was given
    WrongPassword,     // unlocked, but the checksum does not match
    ChecksumMismatch,  // damaged: the checksum or the key's two halves disagree
};

// Unlocks a password-protected key: fills `stream` (`size` bytes) with the scrypt key
// stream of the password, the file's 32-byte salt and its cost limits. False when no
// password could be had. (libsodium's minimal build, which the Windows program uses,
// has no scrypt, so only the maintainer's tool can offer one.)
using KeyUnlocker =
    std::function<bool(const std::uint8_t* salt, std::uint64_t opsLimit, std::uint64_t memLimit,
                       std::uint8_t* stream, std::size_t size)>;

// A whole secret key file as `minisign -G` writes it (with `-W`: without password).
SecretKeyLoad parseSecretKey(const std::string& fileText, MinisignSecretKey& key,
                             const KeyUnlocker& unlock = nullptr);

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
