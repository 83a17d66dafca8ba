#pragma once

// Keys statements and signature files made the way the maintainers' tool makes them,
// for tests of the chain of keys at every level.
#include <cstdint>
#include <string>
#include <vector>

#include "verify/KeySet.h"
#include "verify/KeysStatement.h"
#include "verify/MinisignSigner.h"

namespace qw::test {

using Signers = std::vector<const MinisignSecretKey*>;

inline KeySet keySetOf(const Signers& keys, std::size_t threshold) {
    KeySet set;
    set.threshold = threshold;
    for (const MinisignSecretKey* key : keys) set.keys.push_back(publicKeyOf(*key));
    return set;
}

// A signature file of `message` with one signature by each of `by`, in their order,
// each naming `keysVersion` from 2 as the tool does.
inline std::string signedBy(const std::string& message, const Signers& by,
                            std::uint64_t keysVersion = 1) {
    std::string comment = "timestamp:1\tfile:index.idx\thashed";
    if (keysVersion > 1) comment += "\tkeys:" + std::to_string(keysVersion);
    std::string text;
    for (const MinisignSecretKey* key : by)
        text += signMessage(*key, message, SignatureAlgorithm::Prehashed, comment);
    return text;
}

// The statement of `version` listing `keys` of which `threshold` must sign.
inline std::string statementOf(std::uint64_t version, const Signers& keys, std::size_t threshold) {
    return statementText(KeysVersion{version, keySetOf(keys, threshold)});
}

}  // namespace qw::test
