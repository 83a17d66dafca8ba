/*
 * Judges a signed index's manifest against the release this folder accepted, and turns a refusal
 * into the text the player reads. admitSignedIndex loads the accepted release, gives it to
 * checkRelease with the manifest, channel and time, and hands it back through acceptedRelease.
 * refusalText needs that number again, along with the manifest and the key facts, to fill in its
 * messages.
 */
#include "app/ReleaseGate.h"

#include "base/LocalNames.h"
#include "base/Strings.h"
#include "base/UtcTime.h"
#include "platform/Files.h"
#include "verify/KeysRecord.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

// `path` below the current folder as the player finds it: the whole path with the
// platform's separators.
std::string playerPath(FileSystem& files, const std::string& path) {
    // A separator is added only where the folder does not end in one already, as a drive root
    // does. On Windows, .quellwind/keys below C:\Game becomes C:\Game\.quellwind\keys.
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
    // An unreadable state refuses the index instead of counting as no history, which would let an
    // older release in. acceptedRelease keeps the caller's value in this case.
    if (!accepted) return Refusal::StateUnreadable;
    acceptedRelease = *accepted;
    return checkRelease(status, manifest, channel, acceptedRelease, now);
}

std::string refusalText(Refusal refusal, const Manifest& manifest, std::uint64_t acceptedRelease,
                        const std::string& channel, FileSystem& files, const KeysFacts& keys) {
    const auto number = [](std::uint64_t value) { return std::to_string(value); };
    // There is no default case, so a compiler can warn when a new Refusal has no text. None leaves
    // the switch and gives the empty string at the end.
    switch (refusal) {
        case Refusal::None:
            break;
        case Refusal::SignatureMissing:
            return loadString(IDS_REFUSED_NO_SIGNATURE);
        case Refusal::SignatureMalformed:
            return loadString(IDS_REFUSED_BAD_SIGNATURE_FILE);
        case Refusal::SignatureOtherKey:
            // A build whose keys never changed says what it always said.
            if (keys.version < 2) return loadString(IDS_REFUSED_OTHER_KEY);
            // From version 2 on the text names the keys version, since the signing key may be one
            // that a newer version dropped.
            return loadFormatted(IDS_REFUSED_RETIRED_KEY, {number(keys.version)});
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
            // Index 10 is the T after the ten-character date and the last character is the Z, so
            // both edits depend on formatUtcTime keeping that layout.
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
        case Refusal::SignatureTooFew:
            return loadFormatted(IDS_REFUSED_TOO_FEW_SIGNERS,
                                 {number(keys.signers), number(keys.needed), number(keys.version)});
        case Refusal::KeysMissing:
            return loadFormatted(IDS_REFUSED_KEYS_MISSING, {number(keys.version)});
        case Refusal::KeysMalformed:
            return loadFormatted(IDS_REFUSED_KEYS_DAMAGED, {number(keys.version)});
        case Refusal::KeysSkipped:
            return loadFormatted(IDS_REFUSED_KEYS_SKIPPED,
                                 {number(keys.version), number(keys.other)});
        case Refusal::KeysOlder:
            // With version 5 and other 3 the text gets 5, 3 and 4. The subtraction needs a version
            // of at least 1, or the unsigned result would wrap.
            return loadFormatted(IDS_REFUSED_KEYS_OLDER, {number(keys.version), number(keys.other),
                                                          number(keys.version - 1)});
        case Refusal::KeysPreviousUnsigned:
            return loadFormatted(IDS_REFUSED_KEYS_PREVIOUS_UNSIGNED,
                                 {number(keys.version), number(keys.version - 1)});
        case Refusal::KeysOwnUnsigned:
            return loadFormatted(IDS_REFUSED_KEYS_OWN_UNSIGNED, {number(keys.version)});
        case Refusal::KeysStateUnreadable:
            return loadFormatted(IDS_REFUSED_KEYS_STATE_UNREADABLE, {playerPath(files, kKeysFile)});
        case Refusal::KeysBehind:
            // Here other is the version the signatures name, set by admitSignatures once its check
            // has failed.
            return loadFormatted(IDS_REFUSED_KEYS_BEHIND,
                                 {number(keys.version), number(keys.other)});
    }
    return std::string();
}

}  // namespace qw
