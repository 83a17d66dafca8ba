// minisign's formats: signatures made here verify, and every kind of damage is told
// apart (malformed, another key, not verifying). Debian's minisign checks the same
// files in the end-to-end tests.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "base/Encoding.h"
#include "verify/Minisign.h"
#include "verify/MinisignSigner.h"

namespace qw {
namespace {

const std::string kIndex = "QUELLWIND_HEADER\nhttp://example.org/a\na.txt\n1\n\n";

// A secret key file as `minisign -G -W` writes it: no password, checksum over the
// algorithm, key id and key.
enum class Checksum { Right, Damaged, Zero };

// Stands in for the password's scrypt stream of a protected key.
std::uint8_t streamByte(std::size_t at) { return static_cast<std::uint8_t>(at * 131 + 7); }

// Builds 158 bytes before base64: 2 for the algorithm, 2 for the key derivation, 2 for the
// checksum algorithm, 32 of salt, two limits of 8 each, then the key id (8), the key (64) and the
// checksum (32). The kind and kdf arguments let a test spoil or protect an otherwise correct file.
std::string secretKeyFile(const MinisignSecretKey& key, Checksum kind = Checksum::Right,
                          const char* kdf = "\0\0") {
    // kdf is read as two separate bytes, because its default is two zero bytes and would look
    // empty as a C string.
    std::vector<std::uint8_t> bytes = {
        'E', 'd', static_cast<std::uint8_t>(kdf[0]), static_cast<std::uint8_t>(kdf[1]), 'B', '2'};
    // Salt and both limits stay zero. The header is now 6 + 48 = 54 bytes long, the offset where
    // protection starts below.
    bytes.resize(bytes.size() + 32 + 8 + 8, 0);
    bytes.insert(bytes.end(), key.keyId.begin(), key.keyId.end());
    bytes.insert(bytes.end(), key.key.begin(), key.key.end());
    std::uint8_t checksum[32];
    // An unkeyed 32-byte BLAKE2b hash. It has to be taken over the plain key id and key, so it is
    // computed before the XOR further down.
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof checksum);
    crypto_generichash_update(&state, bytes.data(), 2);
    crypto_generichash_update(&state, key.keyId.data(), 8);
    crypto_generichash_update(&state, key.key.data(), 64);
    crypto_generichash_final(&state, checksum, sizeof checksum);
    if (kind == Checksum::Damaged) checksum[5] ^= 1;
    // What minisign 0.11 writes for a key without password.
    if (kind == Checksum::Zero) std::memset(checksum, 0, sizeof checksum);
    bytes.insert(bytes.end(), checksum, checksum + 32);
    // Protection covers the key id, key and checksum, 8 + 64 + 32 = 104 bytes from offset 54. XOR
    // undoes itself, so a reader that applies the same stream gets the plain bytes back.
    if (kdf[0] == 'S') {
        for (std::size_t i = 0; i < 8 + 64 + 32; ++i) bytes[54 + i] ^= streamByte(i);
    }
    return "untrusted comment: minisign secret key\n" + encodeBase64(bytes.data(), bytes.size()) +
           "\n";
}

// Newlines are dropped and blank lines kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Puts eol after each part, the last one included, so joining what lines returned rebuilds the
// text, or a CRLF form of it.
std::string joined(const std::vector<std::string>& parts, const std::string& eol = "\n") {
    std::string text;
    for (const std::string& part : parts) text += part + eol;
    return text;
}

// The line's base64 decoded, one byte changed at `at`, encoded again.
std::string flipByte(const std::string& base64Line, std::size_t at) {
    // Changing the decoded bytes and not the text keeps the line valid base64 of the same length.
    // The damage therefore gets past parsing and has to be found by the verification.
    auto bytes = *decodeBase64(base64Line);
    bytes[at] ^= 0x20;
    return encodeBase64(bytes.data(), bytes.size());
}

class MinisignTest : public ::testing::Test {
  protected:
    // Must stay declared before key, which is computed from it: members are initialized in the
    // order of their declaration.
    MinisignSecretKey secret = generateSecretKey();
    MinisignPublicKey key = publicKeyOf(secret);

    // Parses, then verifies against the fixture's key. Text that doesn't parse fails the test at
    // once, and the early return avoids using an empty result, so malformed files are tested
    // through parseSignature instead.
    SignatureCheck check(const std::string& signatureText, const std::string& message = kIndex) {
        const auto signature = parseSignature(signatureText);
        EXPECT_TRUE(signature) << signatureText;
        if (!signature) return SignatureCheck::Invalid;
        return verifySignature(key, *signature, message);
    }
};

TEST_F(MinisignTest, PublicKeyLineRoundTrips) {
    const std::string line = publicKeyLine(key);
    // The line encodes 2 + 8 + 32 = 42 bytes, which makes 56 base64 characters without padding.
    // The first two characters depend only on the algorithm letters "Ed", hence the fixed "RW".
    EXPECT_EQ(line.size(), 56u);
    EXPECT_EQ(line.substr(0, 2), "RW");
    const auto parsed = parsePublicKey(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->keyId, key.keyId);
    EXPECT_EQ(parsed->key, key.key);
    // Eight bytes at two hex digits each.
    EXPECT_EQ(keyIdText(key.keyId).size(), 16u);

    // Another algorithm, a short or long line, or not base64 at all.
    std::vector<std::uint8_t> bytes = *decodeBase64(line);
    // Turns the algorithm "Ed" into "ED", which marks a prehashed signature and is not accepted
    // for a public key.
    bytes[1] = 'D';
    EXPECT_FALSE(parsePublicKey(encodeBase64(bytes.data(), bytes.size())));
    // 52 characters decode to 39 bytes and the 60 of the next line to 45. Both are valid base64,
    // so the length has to be what refuses them.
    EXPECT_FALSE(parsePublicKey(line.substr(0, 52)));
    EXPECT_FALSE(parsePublicKey(line + "AAAA"));
    EXPECT_FALSE(parsePublicKey(""));
    EXPECT_FALSE(parsePublicKey("untrusted comment: minisign public key"));
}

TEST_F(MinisignTest, BothAlgorithmsVerifyAndEveryChangeIsCaught) {
    // The legacy form signs the message itself, the prehashed one its BLAKE2b hash. Each check
    // below must come out the same for both.
    for (SignatureAlgorithm algorithm :
         {SignatureAlgorithm::Prehashed, SignatureAlgorithm::Legacy}) {
        SCOPED_TRACE(algorithm == SignatureAlgorithm::Legacy ? "legacy" : "prehashed");
        const std::string text =
            signMessage(secret, kIndex, algorithm, "timestamp:1\tfile:index.idx");
        const std::vector<std::string> parts = lines(text);
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(parts[0], "untrusted comment: signature from quellwind-index");
        EXPECT_EQ(parts[2], "trusted comment: timestamp:1\tfile:index.idx");
        const auto parsed = parseSignature(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->algorithm, algorithm);
        EXPECT_EQ(parsed->trustedComment, "timestamp:1\tfile:index.idx");

        EXPECT_EQ(check(text), SignatureCheck::Valid);
        // Line endings are not part of what is signed, so CRLF and, below, a missing last newline
        // still verify.
        EXPECT_EQ(check(joined(parts, "\r\n")), SignatureCheck::Valid);
        std::string unended = text;
        unended.pop_back();
        EXPECT_EQ(check(unended), SignatureCheck::Valid);

        // One byte of the message, anywhere.
        for (std::size_t at : {std::size_t{0}, kIndex.size() / 2, kIndex.size() - 1}) {
            std::string changed = kIndex;
            changed[at] ^= 1;
            EXPECT_EQ(check(text, changed), SignatureCheck::Invalid) << at;
        }
        // Bytes added at the end or missing at the front count as changes too, not just altered
        // ones.
        EXPECT_EQ(check(text, kIndex + "\n"), SignatureCheck::Invalid);
        EXPECT_EQ(check(text, kIndex.substr(1)), SignatureCheck::Invalid);

        // One byte of the signature, of the global signature, of the trusted comment.
        std::vector<std::string> changed = parts;
        // The decoded line holds 2 bytes of algorithm, 8 of key id and 64 of signature, so byte 40
        // lies inside the signature and leaves the key id matching.
        changed[1] = flipByte(parts[1], 40);
        EXPECT_EQ(check(joined(changed)), SignatureCheck::Invalid);
        changed = parts;
        // This line is a bare 64-byte signature without a header, so any offset in it hits the
        // signature.
        changed[3] = flipByte(parts[3], 10);
        EXPECT_EQ(check(joined(changed)), SignatureCheck::Invalid);
        changed = parts;
        // The message signature doesn't cover this comment; the global signature does, and it is
        // what fails here.
        changed[2] = "trusted comment: timestamp:2\tfile:index.idx";
        EXPECT_EQ(check(joined(changed)), SignatureCheck::Invalid);
        // The untrusted comment is not signed: minisign itself ignores it.
        changed = parts;
        changed[0] = "untrusted comment: anything";
        EXPECT_EQ(check(joined(changed)), SignatureCheck::Valid);

        // The same message signed by another key: told by its key id.
        const MinisignSecretKey other = generateSecretKey();
        EXPECT_EQ(check(signMessage(other, kIndex, algorithm, "t")), SignatureCheck::OtherKey);
        // Another key presenting the trusted key's id does not verify.
        MinisignSecretKey impostor = other;
        // With the copied id the comparison of key ids succeeds, so the result is Invalid and not
        // OtherKey: the signature itself has to give it away.
        impostor.keyId = secret.keyId;
        EXPECT_EQ(check(signMessage(impostor, kIndex, algorithm, "t")), SignatureCheck::Invalid);
        // Switching the algorithm letter breaks the signature.
        changed = parts;
        // Byte 1 is the second algorithm letter, and flipping 0x20 turns 'D' (0x44) into 'd'
        // (0x64) or back. The file still names a known algorithm and parses, but is then verified
        // the wrong way.
        changed[1] = flipByte(parts[1], 1);
        EXPECT_EQ(check(joined(changed)), SignatureCheck::Invalid);
    }
}

TEST_F(MinisignTest, MalformedSignatureFiles) {
    const std::string good = signMessage(secret, kIndex, SignatureAlgorithm::Prehashed, "t");
    const std::vector<std::string> parts = lines(good);
    // Replaces one line of a good file and leaves the other three intact, so a refusal can only be
    // due to that line.
    auto with = [&](std::size_t line, const std::string& text) {
        std::vector<std::string> changed = parts;
        changed[line] = text;
        return joined(changed);
    };
    std::vector<std::uint8_t> otherAlgorithm = *decodeBase64(parts[1]);
    otherAlgorithm[1] = 'X';
    // The two shortened lines are still valid base64: 96 characters give 72 bytes where 74 are
    // needed, and 84 give 63 where 64 are needed.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"three lines", joined({parts[0], parts[1], parts[2]})},
        {"five lines", good + "extra\n"},
        {"blank line between", joined({parts[0], "", parts[1], parts[2], parts[3]})},
        {"no untrusted prefix", with(0, "comment: x")},
        {"no trusted prefix", with(2, "trusted: t")},
        {"signature not base64", with(1, "!!!!")},
        {"signature too short", with(1, parts[1].substr(0, 96))},
        {"global signature too short", with(3, parts[3].substr(0, 84))},
        {"unknown algorithm", with(1, encodeBase64(otherAlgorithm.data(), otherAlgorithm.size()))},
        {"public key instead", with(1, publicKeyLine(key))},
        {"untrusted comment too long", with(0, "untrusted comment: " + std::string(1100, 'x'))},
    };
    // Only parsing is tested: each of these must be refused before any key comes into play.
    for (const auto& [name, text] : cases) EXPECT_FALSE(parseSignature(text)) << name;
}

TEST_F(MinisignTest, SecretKeyFiles) {
    MinisignSecretKey loaded;
    ASSERT_EQ(parseSecretKey(secretKeyFile(secret), loaded), SecretKeyLoad::Loaded);
    EXPECT_EQ(loaded.keyId, secret.keyId);
    EXPECT_EQ(loaded.key, secret.key);
    // Signing with the loaded key and verifying with the fixture's public key shows that the
    // loaded bytes work as a key, beyond being equal.
    EXPECT_EQ(check(signMessage(loaded, kIndex, SignatureAlgorithm::Legacy, "t")),
              SignatureCheck::Valid);

    MinisignSecretKey zeroChecksum;
    // An all-zero checksum on a file without password is accepted, and the key still arrives
    // whole.
    ASSERT_EQ(parseSecretKey(secretKeyFile(secret, Checksum::Zero), zeroChecksum),
              SecretKeyLoad::Loaded);
    EXPECT_EQ(zeroChecksum.key, secret.key);

    EXPECT_EQ(parseSecretKey(secretKeyFile(secret, Checksum::Damaged), loaded),
              SecretKeyLoad::ChecksumMismatch);
    // An Ed25519 secret key is a 32-byte seed followed by its 32-byte public key, so byte 40 is in
    // the public half. The zero checksum can't reveal the change; only comparing the two halves
    // can.
    MinisignSecretKey halves = secret;
    halves.key[40] ^= 1;  // the public half no longer belongs to the seed
    EXPECT_EQ(parseSecretKey(secretKeyFile(halves, Checksum::Zero), loaded),
              SecretKeyLoad::ChecksumMismatch);
    // "Sc" marks a key protected through scrypt. Without a function to produce the stream, the
    // answer is Encrypted and not a checksum error.
    EXPECT_EQ(parseSecretKey(secretKeyFile(secret, Checksum::Right, "Sc"), loaded),
              SecretKeyLoad::Encrypted);

    // A protected key: unlocked with the right stream, a wrong one, or none at all.
    const std::string locked = secretKeyFile(secret, Checksum::Right, "Sc");
    // Makes the function that parseSecretKey calls for the stream. It ignores the salt and both
    // limits and writes the bytes secretKeyFile used; flip spoils one of them, and give is the
    // result reported to the caller.
    auto unlockWith = [](std::uint8_t flip, bool give) {
        return [flip, give](const std::uint8_t*, std::uint64_t, std::uint64_t, std::uint8_t* stream,
                            std::size_t size) {
            for (std::size_t i = 0; i < size; ++i) stream[i] = streamByte(i);
            stream[3] ^= flip;
            return give;
        };
    };
    MinisignSecretKey unlocked;
    ASSERT_EQ(parseSecretKey(locked, unlocked, unlockWith(0, true)), SecretKeyLoad::Loaded);
    EXPECT_EQ(unlocked.keyId, secret.keyId);
    EXPECT_EQ(unlocked.key, secret.key);
    // Stream byte 3 falls on the key id, so one wrong bit there is enough to break the checksum,
    // which is reported as a wrong password.
    EXPECT_EQ(parseSecretKey(locked, loaded, unlockWith(1, true)), SecretKeyLoad::WrongPassword);
    // The stream written is the right one, but the function returned false, and that counts as
    // having no password.
    EXPECT_EQ(parseSecretKey(locked, loaded, unlockWith(0, false)), SecretKeyLoad::Encrypted);
    // Without password, a zero checksum is minisign's; behind one it is a wrong password.
    EXPECT_EQ(
        parseSecretKey(secretKeyFile(secret, Checksum::Zero, "Sc"), loaded, unlockWith(0, true)),
        SecretKeyLoad::WrongPassword);
    // Neither two zero bytes nor "Sc": an unknown derivation is a format error, not a protected
    // key.
    EXPECT_EQ(parseSecretKey(secretKeyFile(secret, Checksum::Right, "Xx"), loaded),
              SecretKeyLoad::Malformed);
    // A public key has the same two-line shape but decodes to 42 bytes, not 158.
    EXPECT_EQ(parseSecretKey("untrusted comment: x\n" + publicKeyLine(key) + "\n", loaded),
              SecretKeyLoad::Malformed);
    EXPECT_EQ(parseSecretKey(signMessage(secret, kIndex, SignatureAlgorithm::Legacy, "t"), loaded),
              SecretKeyLoad::Malformed);
    EXPECT_EQ(parseSecretKey("", loaded), SecretKeyLoad::Malformed);
}

}  // namespace
}  // namespace qw
