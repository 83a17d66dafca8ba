#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/OwnNames.h"
#include "verify/Manifest.h"
#include "verify/ReleaseCheck.h"

namespace qw {

class FileSystem;
struct IndexEntry;

// Where the index's signature is published: the index URL with ".minisig" appended
// (downloaded beside the index, into kSignatureFileName of base/OwnNames.h).
constexpr const char* kSignatureSuffix = ".minisig";

// The manifest of an index, read against its records.
ManifestStatus readManifest(const std::vector<IndexEntry>& entries,
                            const std::vector<std::string>& trailer, Manifest& manifest);

// What a build with a public key asks of an index before anything is downloaded or
// changed: a signature by that key over the index's bytes exactly as downloaded, a
// valid manifest of the build's `channel` (when it has one), a release not older than
// the one this mod folder accepted, and an expiry that has not come. On acceptance a
// newer release becomes the accepted one. `signature` is the signature file's text,
// nothing when it could not be had.
Refusal admitSignedIndex(FileSystem& files, const std::string& publicKey,
                         const std::string& channel, const std::optional<std::string>& signature,
                         const std::string& indexBytes, ManifestStatus status,
                         const Manifest& manifest, std::int64_t now,
                         std::uint64_t& acceptedRelease);

// What the player is told about a refusal (the release this folder accepted for an
// older one, the build's channel for a channel refusal).
std::string refusalText(Refusal refusal, const Manifest& manifest, std::uint64_t acceptedRelease,
                        const std::string& channel);

}  // namespace qw
