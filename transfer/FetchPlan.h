#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/KeptFile.h"
#include "platform/Sha256.h"

namespace qw {

// What a delta update of a file needs: the file's block map, where it is published and
// what it hashes to, and the player's current version of the file, whose blocks the
// new one may reuse.
struct DeltaSource {
    std::string mapUrl;
    Sha256Digest mapSha256{};
    std::string basePath;
};

// One download: where from, where to, what the file must hash to, and what earlier
// downloads left that it may use instead of fetching bytes again. Built once per file
// and handed on whole: a download started ahead of its turn is taken at the turn only
// for an equal plan, so every field below takes part in operator==.
struct FetchPlan {
    std::string url;
    std::string targetPath;
    // When set, the file is hashed as its bytes are written (kept bytes included) and
    // kept only when it matches.
    std::optional<Sha256Digest> expected;
    // The most bytes the file may have; none: no limit. A length the server announces
    // beyond it is refused before the body, and a body that would run past it fails
    // at once: no byte past the limit is ever written.
    std::optional<std::uint64_t> sizeLimit;
    // The file is exactly sizeLimit bytes long (the size its signed listing gives): an
    // announced length or range total of any other value is refused before the body,
    // and kept bytes of another total are not used (so no broken download of another
    // total is kept either).
    bool exactSize = false;
    // A copy of the file kept from an earlier download: the request carries its
    // validators, and when the server answers that the file has not changed (304)
    // the copy's bytes make the file.
    std::optional<KeptFile> keptCopy;
    // The first bytes of an earlier download that broke off: the request asks for
    // the rest, and when the server sends exactly that (206) they make the start of
    // the file. Any other answer starts over.
    std::optional<KeptFile> keptPartial;
    // Where the bytes go when the transfer breaks off (connection lost, time-out,
    // body shorter than its length) after the server named the file's version and
    // length; "" deletes them, as a failed download always does.
    std::string partialSlot;
    // How often a transfer that breaks off mid-body (a lost connection, a body shorter
    // than its length; not a time-out) goes on at once from where it broke, under the
    // rules of a kept partial, before it ends as broken off.
    int resumesNow = 0;
    // Other URLs of the same file, in the order they are tried after the one before
    // fails with no connection, a time-out, a 5xx or 404 status, a broken body or a
    // file other than the one expected (size or hash). Kept bytes are offered to `url`
    // alone.
    std::vector<std::string> alternatives;
    // With an expected hash and an exact size: the transfer first makes the file from
    // the blocks of the current version that the map finds in it and the ranges it
    // lacks, fetched from `url`; whatever fails on that way, it fetches the file whole
    // as without. The current version is only read.
    std::optional<DeltaSource> delta;
    // Sent with the request when loginName is not empty.
    std::string loginName;
    std::string loginPassword;
};

bool operator==(const DeltaSource& a, const DeltaSource& b);
bool operator==(const FetchPlan& a, const FetchPlan& b);
inline bool operator!=(const FetchPlan& a, const FetchPlan& b) { return !(a == b); }

}  // namespace qw
