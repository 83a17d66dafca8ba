#pragma once

#include <optional>
#include <string>
#include <vector>

#include "verify/KeySet.h"
#include "verify/MinisignSigner.h"

// The maintainer's folder of keys statements (verify/KeysStatement.h): one statement
// and its signature file per version from 2, named as the programs fetch them from the
// index's folder, so the folder's files are published beside the index as they are.
namespace qw::index {

// The statements of `dir` in order of version, each read and checked: versions 2 to
// the newest without a gap, each exactly in its format and signed by a threshold of its
// own keys, and from version 3 by a threshold of the version before it (version 2's
// link to the build's keys is checked when it is written). Empty when `dir` holds none
// or does not exist; nothing, with the reason in `error`, when anything is amiss.
std::optional<std::vector<KeysVersion>> readKeysFolder(const std::string& dir, std::string& error);

// A public key given on the command line: the base64 line itself, or a .pub file whose
// second line it is. Nothing, with the reason in `error`, when it is neither.
std::optional<MinisignPublicKey> readPublicKey(const std::string& value, std::string& error);

// Whether every one of `signers` is a key of `keys` and together they reach its
// threshold; otherwise `problem` says what is amiss, for a message that ends
// "; nothing written".
bool signersSatisfy(const std::vector<MinisignSecretKey>& signers, const KeysVersion& keys,
                    std::string& problem);

}  // namespace qw::index
