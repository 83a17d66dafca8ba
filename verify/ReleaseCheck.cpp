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

Refusal checkRelease(ManifestStatus status, const Manifest& manifest, std::uint64_t acceptedRelease,
                     std::int64_t now) {
    if (status == ManifestStatus::Missing) return Refusal::ManifestMissing;
    if (status == ManifestStatus::Invalid) return Refusal::ManifestInvalid;
    if (manifest.release < acceptedRelease) return Refusal::ReleaseOlder;
    if (manifest.expires && now >= *manifest.expires) return Refusal::IndexExpired;
    return Refusal::None;
}

}  // namespace qw
