#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qw {

// minisign's formats (Ed25519 signatures over libsodium): a public key is the base64
// of "Ed", an 8-byte key id and the 32-byte key. A signature file has four lines:
//   untrusted comment: <text>
//   <base64 of "Ed" or "ED", the key id and the 64-byte signature>
//   trusted comment: <text>
//   <base64 of the 64-byte global signature over the signature and the trusted text>
// "Ed" signs the file's bytes (the legacy algorithm), "ED" its BLAKE2b-512 hash.

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId keyId{};
    std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm { Legacy, Prehashed };

struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    MinisignKeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string trustedComment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> globalSignature{};
};

// The base64 line of a public key (the second line of a .pub file); nothing when it
// is not one.
std::optional<MinisignPublicKey> parsePublicKey(const std::string& base64Line);

// A whole .minisig file (LF or CR LF line ends, a final line end or none); nothing when
// it is malformed.
std::optional<MinisignSignature> parseSignature(const std::string& fileText);

enum class SignatureCheck {
    Valid,
    OtherKey,  // made with a key whose id is not the trusted key's
    Invalid,   // does not verify: the message or the signature was changed
};

// Checks the signature of `message` and the global signature over the trusted comment.
SignatureCheck verifySignature(const MinisignPublicKey& key, const MinisignSignature& signature,
                               const std::string& message);

// The key id as minisign shows it: 16 upper-case hex digits, last byte first.
std::string keyIdText(const MinisignKeyId& keyId);

}  // namespace qw
