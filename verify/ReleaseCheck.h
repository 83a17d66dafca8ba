#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "index/Manifest.h"
#include "verify/KeySet.h"
#include "verify/Minisign.h"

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
    // Keys that can change (verify/KeysChain.h); KeysFacts tells which versions.
    SignatureTooFew,       // fewer distinct keys of the version signed than it asks for
    KeysMissing,           // a statement the chain needs could not be downloaded
    KeysMalformed,         // a statement or its signature file is damaged
    KeysSkipped,           // the statement offered is of a later version than the next
    KeysOlder,             // the statement offered is of a version accepted already
    KeysPreviousUnsigned,  // too few keys of the version before signed the statement
    KeysOwnUnsigned,       // too few of the statement's own keys signed it
    KeysStateUnreadable,   // the mod folder's accepted keys cannot be read
    KeysBehind,            // the chain goes on past what one start follows, to the index's version
};

// What the texts of refusals about keys name.
struct KeysFacts {
    // The keys version the index was checked under, or of the statement refused.
    std::uint64_t version = 1;
    // A refused statement: the version it says it is (0 when it could not be read).
    // KeysBehind: the version the index's signature names.
    std::uint64_t other = 0;
    // The index: how many distinct keys of `version` signed it, and how many must.
    std::size_t signers = 0;
    std::size_t needed = 0;
};

// The signatures of the index's bytes exactly as downloaded, against the keys of
// `keys`: taken when at least its threshold of distinct keys signed them (a key counts
// once, signatures by other keys are passed over). Otherwise SignatureInvalid when a
// signature by one of the keys does not verify, SignatureOtherKey when none is by one
// of them, SignatureTooFew when too few are; `facts` tells the version and the count.
Refusal checkSignedBy(const KeysVersion& keys, const std::vector<MinisignSignature>& signatures,
                      const std::string& indexBytes, KeysFacts& facts);

// The signature file of the index against one public key line (a build of one key),
// as checkSignedBy with threshold 1. `signatureText` is nothing when the signature
// could not be had.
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
