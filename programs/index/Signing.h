#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verify/MinisignSigner.h"

// The maintainer's secret keys and the signature files the tool writes with them.
namespace qw::index {

// The minisign secret key file at `keyPath`, unlocked with its password (asked on the
// terminal, or the next line of standard input) when it has one, and checked to make
// signatures its public key verifies; nothing with the reason in `error`.
std::optional<MinisignSecretKey> loadSigningKey(const std::string& keyPath, std::string& error);
// Each of `keyPaths` in order; nothing when one cannot be loaded or is given twice.
std::optional<std::vector<MinisignSecretKey>> loadSigningKeys(
    const std::vector<std::string>& keyPaths, std::string& error);

// The trusted comment of a signature of the file `fileName` made under keys version
// `keysVersion`: minisign's own fields, then the keys version from 2
// (verify/SignatureSet.h).
std::string trustedCommentFor(const std::string& fileName, std::uint64_t keysVersion);

// A signature file of `message` with one signature by each of `keys`, in their order
// (the first one is what `minisign -V` checks).
std::string signWithAll(const std::vector<MinisignSecretKey>& keys, const std::string& message,
                        const std::string& trustedComment);

}  // namespace qw::index
