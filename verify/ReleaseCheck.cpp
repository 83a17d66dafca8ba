#include "verify/ReleaseCheck.h"

#include "verify/SignatureSet.h"

namespace qw {

Refusal checkSignedBy(const KeysVersion& keys, const std::vector<MinisignSignature>& signatures,
                      const std::string& indexBytes, KeysFacts& facts) {
    const SignerCount count = countSigners(keys.set, signatures, indexBytes);
    facts.version = keys.version;
    facts.signers = count.valid;
    facts.needed = keys.set.threshold;
    if (count.valid >= keys.set.threshold) return Refusal::None;
    // A signature of one of the keys that does not verify says more than a count: the
    // index or the signature was changed.
    if (count.invalid) return Refusal::SignatureInvalid;
    if (!count.ofTheSet) return Refusal::SignatureOtherKey;
    return Refusal::SignatureTooFew;
}

Refusal checkIndexSignature(const std::string& publicKeyLine,
                            const std::optional<std::string>& signatureText,
                            const std::string& indexBytes) {
    if (!signatureText || signatureText->empty()) return Refusal::SignatureMissing;
    const auto signatures = parseSignatures(*signatureText);
    if (!signatures) return Refusal::SignatureMalformed;
    const auto set = parseKeyList(publicKeyLine, 1);
    if (!set) return Refusal::SignatureOtherKey;
    KeysFacts facts;
    return checkSignedBy(KeysVersion{1, *set}, *signatures, indexBytes, facts);
}

Refusal checkChannel(ManifestStatus status, const Manifest& manifest, const std::string& channel) {
    if (channel.empty()) return Refusal::None;
    if (status != ManifestStatus::Valid || !manifest.channel) return Refusal::ChannelMissing;
    return *manifest.channel == channel ? Refusal::None : Refusal::ChannelOther;
}

Refusal checkRelease(ManifestStatus status, const Manifest& manifest, const std::string& channel,
                     std::uint64_t acceptedRelease, std::int64_t now) {
    if (status == ManifestStatus::Missing) return Refusal::ManifestMissing;
    if (status == ManifestStatus::Invalid) return Refusal::ManifestInvalid;
    // Another channel's release numbers say nothing about this one's: compared only
    // once the index is known to be of this channel.
    const Refusal channelRefusal = checkChannel(status, manifest, channel);
    if (channelRefusal != Refusal::None) return channelRefusal;
    if (manifest.release < acceptedRelease) return Refusal::ReleaseOlder;
    // Without an end, whoever kept a copy of this index could serve it instead of
    // every later one, and it would hide them for ever.
    if (!manifest.expires) return Refusal::NoExpiry;
    if (now >= *manifest.expires) return Refusal::IndexExpired;
    return Refusal::None;
}

}  // namespace qw
