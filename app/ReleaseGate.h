#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verify/Manifest.h"
#include "verify/ReleaseCheck.h"

namespace qw {

class FileSystem;
struct IndexEntry;

// Where the index's signature is published (the index URL with ".minisig" appended)
// and the local name it is downloaded into, beside the index.
constexpr const char* kSignatureSuffix = ".minisig";
constexpr const char* kSignatureFileName = "index.idx.minisig";
// A signature file is a few hundred bytes; a larger one is no signature.
constexpr std::uint64_t kSignatureByteLimit = 64 * 1024;

// The manifest of an index, read against its records.
ManifestStatus readManifest(const std::vector<IndexEntry>& entries,
                            const std::vector<std::string>& trailer, Manifest& manifest);

// What a build with a public key asks of an index before anything is downloaded or
// changed, once the signature by that key over the index's bytes exactly as
// downloaded holds (checkIndexSignature, before anything in them is parsed): a valid
// manifest, a release not older than the one this mod folder accepted, and a time
// before the index expires. On acceptance a newer release becomes the accepted one.
Refusal admitSignedIndex(FileSystem& files, ManifestStatus status, const Manifest& manifest,
                         std::int64_t now, std::uint64_t& acceptedRelease);

// What the player is told about a refusal (the release this folder accepted for an
// older one).
std::string refusalText(Refusal refusal, const Manifest& manifest, std::uint64_t acceptedRelease);

}  // namespace qw
