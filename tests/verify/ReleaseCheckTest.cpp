// The decisions of a signed update, one refusal per kind of trouble.
#include <gtest/gtest.h>

#include "verify/MinisignSigner.h"
#include "verify/ReleaseCheck.h"

namespace qw {
namespace {

const std::string kIndex = "QUELLWIND_HEADER\n\nQUELLWIND_MANIFEST 1\nrelease 5\n";

TEST(ReleaseCheckTest, Signature) {
    const MinisignSecretKey secret = generateSecretKey();
    const std::string key = publicKeyLine(publicKeyOf(secret));
    const std::string legacy = signMessage(secret, kIndex, SignatureAlgorithm::Legacy, "t");
    const std::string prehashed = signMessage(secret, kIndex, SignatureAlgorithm::Prehashed, "t");
    const std::string otherKey =
        signMessage(generateSecretKey(), kIndex, SignatureAlgorithm::Prehashed, "t");

    struct Case {
        const char* name;
        std::string key;
        std::optional<std::string> signature;
        std::string index;
        Refusal expected;
    };
    const Case cases[] = {
        {"legacy", key, legacy, kIndex, Refusal::None},
        {"prehashed", key, prehashed, kIndex, Refusal::None},
        {"no signature file", key, std::nullopt, kIndex, Refusal::SignatureMissing},
        {"empty signature file", key, std::string(), kIndex, Refusal::SignatureMissing},
        {"not a signature", key, std::string("<html>404</html>\n"), kIndex,
         Refusal::SignatureMalformed},
        {"another key", key, otherKey, kIndex, Refusal::SignatureOtherKey},
        {"changed index", key, prehashed, kIndex + "sha256 x\n", Refusal::SignatureInvalid},
        {"unusable built-in key", "RWQ", prehashed, kIndex, Refusal::SignatureOtherKey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkIndexSignature(c.key, c.signature, c.index), c.expected) << c.name;
}

TEST(ReleaseCheckTest, Release) {
    Manifest manifest;
    manifest.release = 20;
    Manifest expiring = manifest;
    expiring.expires = 1000;
    struct Case {
        const char* name;
        ManifestStatus status;
        Manifest manifest;
        std::uint64_t accepted;
        std::int64_t now;
        Refusal expected;
    };
    const Case cases[] = {
        {"first release", ManifestStatus::Valid, manifest, 0, 500, Refusal::None},
        {"newer release", ManifestStatus::Valid, manifest, 19, 500, Refusal::None},
        {"the same release again", ManifestStatus::Valid, manifest, 20, 500, Refusal::None},
        {"an older release", ManifestStatus::Valid, manifest, 21, 500, Refusal::ReleaseOlder},
        {"before it expires", ManifestStatus::Valid, expiring, 0, 999, Refusal::None},
        {"when it expires", ManifestStatus::Valid, expiring, 0, 1000, Refusal::IndexExpired},
        {"after it expired", ManifestStatus::Valid, expiring, 0, 5000, Refusal::IndexExpired},
        {"older and expired", ManifestStatus::Valid, expiring, 30, 5000, Refusal::ReleaseOlder},
        {"no manifest", ManifestStatus::Missing, manifest, 0, 500, Refusal::ManifestMissing},
        {"invalid manifest", ManifestStatus::Invalid, manifest, 0, 500, Refusal::ManifestInvalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkRelease(c.status, c.manifest, c.accepted, c.now), c.expected) << c.name;
}

}  // namespace
}  // namespace qw
