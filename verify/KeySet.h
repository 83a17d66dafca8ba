#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verify/Minisign.h"

namespace qw {

// Keys that are trusted together: an update counts as theirs once `threshold` of them
// (distinct keys) signed it. The build's own set is version 1; a keys statement names
// the set of each later version (verify/KeysStatement.h).
struct KeySet {
    std::vector<MinisignPublicKey> keys;
    std::size_t threshold = 1;
};

// A set and the version it is, as the chain of keys statements numbers them.
struct KeysVersion {
    std::uint64_t version = 1;
    KeySet set;
};

// More keys than a team has members only make every check slower.
constexpr std::size_t kMostKeys = 16;

// Whether a set can be trusted at all: 1 to kMostKeys keys, no key twice (neither its
// id nor its key bytes, so one secret key never counts as two) and a threshold from 1
// to the number of keys.
bool isUsable(const KeySet& set);

// The build's setting: minisign public key lines separated by blanks, and how many of
// them must sign. Nothing when a line is no key or the set is not usable.
std::optional<KeySet> parseKeyList(const std::string& lines, std::size_t threshold);

// Whether `set` lists the key with `keyId`.
const MinisignPublicKey* findKey(const KeySet& set, const MinisignKeyId& keyId);

// Lower-case hex of the SHA-256 of the set in a canonical form (threshold, then the key
// lines sorted): which version 1 a record of accepted keys was made under.
std::string fingerprint(const KeySet& set);

}  // namespace qw
