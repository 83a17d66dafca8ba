#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "index/Manifest.h"
#include "platform/Sha256.h"

namespace qw::index {

// The folder below the index's own where block maps are published.
constexpr const char* kBlockMapFolder = "maps";

// Writes the block map of the release file at `path` (`size` bytes, hashing to
// `sha256`) below `indexFolder` (the folder the index is written to), named by the
// file's hash: a cache or CDN can never hand out a map of another version under the
// name. Gives the map's path relative to the index and its hash, or nothing with the
// reason in `error` (a file that changed while it was read, a map that cannot be
// written).
std::optional<Manifest::BlockMapRef> publishBlockMap(const std::string& path, std::uint64_t size,
                                                     const Sha256Digest& sha256,
                                                     const std::string& indexFolder,
                                                     std::string& error);

}  // namespace qw::index
