#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "index/Manifest.h"

// Release verification reports by values, never by an exception: a check gives a
// Refusal, reading a signature or manifest gives nothing or a status, and the own
// files' and the hash cache's file errors are caught inside (a hash cache that cannot
// be read counts as none; a release state that cannot be read refuses the update).
namespace qw {

// Why a signed update is refused; None when it may be used.
enum class Refusal {
    None,
    SignatureMissing,    // no signature file could be downloaded or read
    SignatureMalformed,  // not a minisign signature
    SignatureOtherKey,   // made with another key (or the built-in key is unusable)
    SignatureInvalid,    // the index or the signature was changed
    ManifestMissing,
    ManifestInvalid,
    ReleaseOlder,  // lower than the highest release this mod folder accepted
    IndexExpired,
    NoExpiry,         // a signed index without one could be replayed for ever
    ChannelMissing,   // the build takes one channel; the index names none
    ChannelOther,     // the index is of another channel than the build's
    StateUnreadable,  // the mod folder's accepted release cannot be read
};

// The signature of the index's bytes exactly as downloaded, against the built-in
// public key line. `signatureText` is nothing when the signature could not be had.
Refusal checkIndexSignature(const std::string& publicKeyLine,
                            const std::optional<std::string>& signatureText,
                            const std::string& indexBytes);

// Whether an index is of the build's `channel`; any index is when that is empty. Only
// a valid manifest names a channel.
Refusal checkChannel(ManifestStatus status, const Manifest& manifest, const std::string& channel);

// The release that a verified index describes: of the build's channel (checkChannel),
// not older than the accepted release (an equal one is accepted), and with an expiry
// that has not come yet. `now` is seconds since 1970 UTC.
Refusal checkRelease(ManifestStatus status, const Manifest& manifest, const std::string& channel,
                     std::uint64_t acceptedRelease, std::int64_t now);

}  // namespace qw
