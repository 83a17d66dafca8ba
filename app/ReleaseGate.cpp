#include "app/ReleaseGate.h"

#include "base/LocalNames.h"
#include "base/Strings.h"
#include "base/UtcTime.h"
#include "platform/Files.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

// `path` below the current folder as the player finds it: the whole path with the
// platform's separators.
std::string playerPath(FileSystem& files, const std::string& path) {
    std::string out = files.currentFolder();
    if (!out.empty() && out.back() != files.separator()) out += files.separator();
    for (char c : path) out += isPathSeparator(c) ? files.separator() : c;
    return out;
}

}  // namespace

Refusal admitSignedIndex(FileSystem& files, const std::string& channel, ManifestStatus status,
                         const Manifest& manifest, std::int64_t now,
                         std::uint64_t& acceptedRelease) {
    const std::optional<std::uint64_t> accepted = loadAcceptedRelease(files);
    if (!accepted) return Refusal::StateUnreadable;
    acceptedRelease = *accepted;
    return checkRelease(status, manifest, channel, acceptedRelease, now);
}

std::string refusalText(Refusal refusal, const Manifest& manifest, std::uint64_t acceptedRelease,
                        const std::string& channel, FileSystem& files) {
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
        case Refusal::StateUnreadable:
            return loadFormatted(IDS_REFUSED_STATE_UNREADABLE, {playerPath(files, kStateFile)});
    }
    return std::string();
}

}  // namespace qw
