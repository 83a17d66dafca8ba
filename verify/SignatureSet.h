#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verify/KeySet.h"
#include "verify/Minisign.h"

namespace qw {

// A signature file may hold several minisign signatures one after another, each in
// minisign's own four lines. `minisign -V` reads the first and ignores the rest, so a
// file whose first signature is by the key it is given verifies there as one of a
// single signature does.

// Enough for the keys of two versions, each signing once (a keys statement).
constexpr std::size_t kMostSignatures = 64;

// Every signature of a file (LF or CR LF line ends, a final line end or none); nothing
// when any part is malformed, when no signature is there, or when there are more than
// kMostSignatures.
std::optional<std::vector<MinisignSignature>> parseSignatures(const std::string& fileText);

// How many distinct keys of a set signed a message.
struct SignerCount {
    std::size_t valid = 0;  // keys of the set with a signature that verifies
    bool ofTheSet = false;  // some signature names a key of the set
    bool invalid = false;   // some signature naming a key of the set does not verify
};

// Counts each key of `set` once, however often it signs; signatures by keys outside
// the set are passed over unverified. Each signature is checked at most once.
SignerCount countSigners(const KeySet& set, const std::vector<MinisignSignature>& signatures,
                         const std::string& message);

// The trusted comment's field that names the keys version a signature was made under,
// as "keys:3" among its tab-separated fields. Programs older than keys statements
// ignore the comment, and minisign shows it.
constexpr const char* kKeysField = "keys:";

// The highest keys version any signature names; 1 when none names one. Read before the
// signatures are checked, it only says where to look for newer keys: whatever it says,
// the keys found there are checked along the chain, and the message against them.
std::uint64_t keysVersionNamed(const std::vector<MinisignSignature>& signatures);

}  // namespace qw
