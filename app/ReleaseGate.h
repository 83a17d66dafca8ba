#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/OwnNames.h"
#include "index/Manifest.h"
#include "verify/ReleaseCheck.h"

namespace qw {

class FileSystem;

// Where the index's signature is published: the index URL with ".minisig" appended
// (downloaded beside the index, into kSignatureFileName of base/OwnNames.h).
constexpr const char* kSignatureSuffix = ".minisig";
// A signature file is a few hundred bytes; a larger one is no signature.
constexpr std::uint64_t kSignatureByteLimit = 64 * 1024;

// What a build with a public key asks of an index before anything is downloaded or
// changed, once the signature by that key over the index's bytes exactly as
// downloaded holds (checkIndexSignature, before anything in them is parsed): a valid
// manifest of the build's `channel` (when it has one), a release not older than the
// one this mod folder accepted, and an expiry that has not come. Admitting records
// nothing: the pass makes a newer release the accepted one once its files are in place.
Refusal admitSignedIndex(FileSystem& files, const std::string& channel, ManifestStatus status,
                         const Manifest& manifest, std::int64_t now,
                         std::uint64_t& acceptedRelease);

// What the player is told about a refusal (the release this folder accepted for an
// older one, the build's channel for a channel refusal, the whole path of the state
// file for one that cannot be read, the keys versions of `keys` for a refusal about
// keys).
std::string refusalText(Refusal refusal, const Manifest& manifest, std::uint64_t acceptedRelease,
                        const std::string& channel, FileSystem& files,
                        const KeysFacts& keys = KeysFacts());

}  // namespace qw
