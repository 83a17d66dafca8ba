#include "verify/ReleaseCheck.h"

#include "verify/Minisign.h"

namespace qw {

Refusal checkIndexSignature(const std::string& publicKeyLine,
                            const std::optional<std::string>& signatureText,
                            const std::string& indexBytes) {
    if (!signatureText || signatureText->empty()) return Refusal::SignatureMissing;
    const auto signature = parseSignature(*signatureText);
    if (!signature) return Refusal::SignatureMalformed;
    const auto key = parsePublicKey(publicKeyLine);
    if (!key) return Refusal::SignatureOtherKey;
    switch (verifySignature(*key, *signature, indexBytes)) {
        case SignatureCheck::Valid:
            return Refusal::None;
        case SignatureCheck::OtherKey:
            return Refusal::SignatureOtherKey;
        case SignatureCheck::Invalid:
            break;
    }
    return Refusal::SignatureInvalid;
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
