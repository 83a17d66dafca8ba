// The decisions of a signed update, one refusal per kind of trouble.
#include <gtest/gtest.h>

#include "verify/MinisignSigner.h"
#include "verify/ReleaseCheck.h"

namespace qw {
namespace {

// Runs the three decision functions over tables, where a row holds the arguments of one call and
// the Refusal it must return. Signatures are made over this text with keys generated at run time;
// the other two tables fill in Manifest objects by hand and pass the status beside them, so no
// index is parsed there. Time and the accepted release are plain arguments a row can set freely.
// Rows with two troubles at once fix which one is reported.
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
        // nullopt stands for no signature file, an empty string for a file with nothing in it.
        // Both must give SignatureMissing, while text that is no signature gives
        // SignatureMalformed.
        std::optional<std::string> signature;
        std::string index;
        Refusal expected;
    };
    // The line appended in "changed index" leaves the key right but the signed text wrong, hence
    // SignatureInvalid. With "RWQ" as the key, an otherwise good signature counts as made by
    // another key.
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
    manifest.expires = 1000;
    // Copied before the reset, so it keeps release 20 and can also be older than the accepted
    // release.
    Manifest endless = manifest;
    endless.expires.reset();
    Manifest beta = manifest;
    beta.channel = "beta";
    Manifest stable = manifest;
    stable.channel = "stable";
    struct Case {
        const char* name;
        ManifestStatus status;
        Manifest manifest;
        std::string channel;  // the build's
        // The lowest release still taken: release 20 passes against 19 and 20 and is refused
        // against 21.
        std::uint64_t accepted;
        std::int64_t now;
        Refusal expected;
    };
    // Rows with several troubles fix the order: a missing manifest, then the channel, then the
    // release, then expiry. Release 20 against accepted 30 at time 5000 is ReleaseOlder although
    // it also expired at 1000; with channel "stable" against "beta" the same numbers give
    // ChannelOther. The expiry time itself is already too late: 999 passes, 1000 does not.
    const Case cases[] = {
        {"first release", ManifestStatus::Valid, manifest, "", 0, 500, Refusal::None},
        {"newer release", ManifestStatus::Valid, manifest, "", 19, 500, Refusal::None},
        {"the same release again", ManifestStatus::Valid, manifest, "", 20, 500, Refusal::None},
        {"an older release", ManifestStatus::Valid, manifest, "", 21, 500, Refusal::ReleaseOlder},
        {"before it expires", ManifestStatus::Valid, manifest, "", 0, 999, Refusal::None},
        {"when it expires", ManifestStatus::Valid, manifest, "", 0, 1000, Refusal::IndexExpired},
        {"after it expired", ManifestStatus::Valid, manifest, "", 0, 5000, Refusal::IndexExpired},
        {"older and expired", ManifestStatus::Valid, manifest, "", 30, 5000, Refusal::ReleaseOlder},
        {"no expiry", ManifestStatus::Valid, endless, "", 0, 500, Refusal::NoExpiry},
        {"older without expiry", ManifestStatus::Valid, endless, "", 30, 500,
         Refusal::ReleaseOlder},
        {"no manifest", ManifestStatus::Missing, manifest, "", 0, 500, Refusal::ManifestMissing},
        {"invalid manifest", ManifestStatus::Invalid, manifest, "", 0, 500,
         Refusal::ManifestInvalid},
        {"any channel taken", ManifestStatus::Valid, beta, "", 0, 500, Refusal::None},
        {"the build's channel", ManifestStatus::Valid, beta, "beta", 0, 500, Refusal::None},
        {"no channel", ManifestStatus::Valid, manifest, "beta", 0, 500, Refusal::ChannelMissing},
        {"another channel", ManifestStatus::Valid, stable, "beta", 0, 500, Refusal::ChannelOther},
        {"a channel in another case", ManifestStatus::Valid, beta, "Beta", 0, 500,
         Refusal::ChannelOther},
        {"another channel's higher release", ManifestStatus::Valid, stable, "beta", 30, 5000,
         Refusal::ChannelOther},
        {"no manifest for a channel", ManifestStatus::Missing, beta, "beta", 0, 500,
         Refusal::ManifestMissing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkRelease(c.status, c.manifest, c.channel, c.accepted, c.now), c.expected)
            << c.name;
    }
}

// Unsigned builds ask only this of an index: a channel when they have one.
TEST(ReleaseCheckTest, Channel) {
    Manifest beta;
    beta.channel = "beta";
    const Manifest none;
    struct Case {
        const char* name;
        ManifestStatus status;
        Manifest manifest;
        std::string channel;
        Refusal expected;
    };
    // With no channel asked for, even a missing manifest passes. With one, a missing or invalid
    // manifest gives ChannelMissing although its object says "beta", so the status outweighs the
    // field. checkRelease reports a missing manifest as ManifestMissing instead.
    const Case cases[] = {
        {"no channel asked", ManifestStatus::Missing, none, "", Refusal::None},
        {"the channel", ManifestStatus::Valid, beta, "beta", Refusal::None},
        {"no manifest", ManifestStatus::Missing, beta, "beta", Refusal::ChannelMissing},
        {"an invalid manifest", ManifestStatus::Invalid, beta, "beta", Refusal::ChannelMissing},
        {"none named", ManifestStatus::Valid, none, "beta", Refusal::ChannelMissing},
        {"another", ManifestStatus::Valid, beta, "stable", Refusal::ChannelOther},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkChannel(c.status, c.manifest, c.channel), c.expected) << c.name;
}

}  // namespace
}  // namespace qw
