#pragma once

#include <optional>
#include <string>

#include "verify/ReleaseCheck.h"

namespace qw {

class KeysDownload;
struct UpdateServices;

// What a signed build asks of the index's signatures before anything in the index is
// read. Trust starts from the build's keys and threshold (version 1) or from the newer
// version this mod folder accepted (.quellwind/keys). When a signature names a newer
// version than that, the statements up to it are fetched and checked one version at a
// time (at most kMostStatementsPerStart per start), and the newest one taken is
// recorded, never lowered. Then the index must be signed by the threshold of that
// version's keys: a key it does not list no longer counts. `facts` tells the texts
// which versions and counts a refusal is about.
Refusal admitSignatures(UpdateServices& services, KeysDownload& statements,
                        const std::optional<std::string>& signatureText,
                        const std::string& indexBytes, KeysFacts& facts);

// Whether a refusal is about the index's signature file itself, so that kept bytes of
// it that fail are worth fetching again, rather than about the chain of keys.
bool isSignatureRefusal(Refusal refusal);

}  // namespace qw
