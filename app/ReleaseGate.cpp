#include "app/ReleaseGate.h"

#include "app/UpdateIndex.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "verify/ReleaseState.h"
#include "verify/UtcTime.h"

namespace qw {

ManifestStatus readManifest(const std::vector<IndexEntry>& entries,
                            const std::vector<std::string>& trailer, Manifest& manifest) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const IndexEntry& entry : entries) names.push_back(entry.localName);
    return parseManifest(trailer, names, manifest);
}

Refusal admitSignedIndex(FileSystem& files, const std::string& publicKey,
                         const std::string& channel, const std::optional<std::string>& signature,
                         const std::string& indexBytes, ManifestStatus status,
                         const Manifest& manifest, std::int64_t now,
                         std::uint64_t& acceptedRelease) {
    // Nothing in an index is looked at before its signature holds.
    Refusal refusal = checkIndexSignature(publicKey, signature, indexBytes);
    if (refusal != Refusal::None) return refusal;
    acceptedRelease = loadAcceptedRelease(files);
    refusal = checkRelease(status, manifest, channel, acceptedRelease, now);
    if (refusal != Refusal::None) return refusal;
    if (manifest.release > acceptedRelease && !saveAcceptedRelease(files, manifest.release)) {
        // The update goes on: the state file must never make an update fail. The next
        // start then compares against the older number.
        QW_TRACE("Failed to record release %llu as accepted\n",
                 static_cast<unsigned long long>(manifest.release));
    }
    return Refusal::None;
}

std::string refusalText(Refusal refusal, const Manifest& manifest, std::uint64_t acceptedRelease,
                        const std::string& channel) {
    switch (refusal) {
        case Refusal::None:
            break;
        case Refusal::SignatureMissing:
            return loadString(IDS_REFUSED_NO_SIGNATURE);
        case Refusal::SignatureMalformed:
            return loadString(IDS_REFUSED_BAD_SIGNATURE_FILE);
        case Refusal::SignatureOtherKey:
            return loadString(IDS_REFUSED_OTHER_KEY);
        case Refusal::SignatureInvalid:
            return loadString(IDS_REFUSED_SIGNATURE_MISMATCH);
        case Refusal::ManifestMissing:
            return loadString(IDS_REFUSED_NO_MANIFEST);
        case Refusal::ManifestInvalid:
            return loadString(IDS_REFUSED_BAD_MANIFEST);
        case Refusal::ReleaseOlder:
            return loadFormatted(IDS_REFUSED_OLDER_RELEASE, {std::to_string(manifest.release),
                                                             std::to_string(acceptedRelease)});
        case Refusal::IndexExpired: {
            // 2027-01-16T00:00:00Z shown as 2027-01-16 00:00:00 UTC.
            std::string when = formatUtcTime(manifest.expires.value_or(0));
            when[10] = ' ';
            when.pop_back();
            return loadFormatted(IDS_REFUSED_EXPIRED, {when + " UTC"});
        }
        case Refusal::NoExpiry:
            return loadString(IDS_REFUSED_NO_EXPIRY);
        case Refusal::ChannelMissing:
            return loadFormatted(IDS_REFUSED_NO_CHANNEL, {channel});
        case Refusal::ChannelOther:
            return loadFormatted(IDS_REFUSED_OTHER_CHANNEL,
                                 {manifest.channel.value_or(std::string()), channel});
    }
    return std::string();
}

}  // namespace qw
