#pragma once

#include <optional>
#include <string>

#include "index/Manifest.h"
#include "transfer/Downloader.h"

namespace qw {

class DownloadCache;
class FileSystem;
struct IndexEntry;

// The URL of a block map published at `path` relative to the index at `indexUrl`: in
// the index's folder.
std::string blockMapUrl(const std::string& indexUrl, const std::string& path);

// What a delta update of `entry` may start from: for a plain file, the player's current
// version (`localSize` "" when there is none to read); for an archive, its copy kept in
// the cache, unless that copy already is the listed file (which the kept copy's own
// revalidation brings for no body at all). Nothing when there is no such base.
std::optional<DeltaSource> deltaSourceFor(FileSystem& files, DownloadCache* cache,
                                          const IndexEntry& entry, bool archive,
                                          const std::string& localSize,
                                          const Sha256Digest& expected,
                                          const Manifest::BlockMapRef& map,
                                          const std::string& indexUrl);

}  // namespace qw
