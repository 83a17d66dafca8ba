#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Sha256.h"

namespace qw {

// The first line of the trailer that follows the index's entry list.
constexpr const char* kManifestHeader = "QUELLWIND_MANIFEST 1";

// What the index says about its release: its number, until when it may be used, the
// channel it belongs to, and the SHA-256 of each record's file, by local name exactly
// as in the record.
struct Manifest {
    // An entry URL that begins with `prefix` may also be fetched as `alternative`
    // followed by the rest of the URL.
    struct Mirror {
        std::string prefix;
        std::string alternative;
        bool operator==(const Mirror& other) const {
            return prefix == other.prefix && alternative == other.alternative;
        }
    };
    // Where a record's block map is published (a path relative to the index's URL)
    // and the map's SHA-256.
    struct BlockMapRef {
        std::string path;
        Sha256Digest sha256{};
        bool operator==(const BlockMapRef& other) const {
            return path == other.path && sha256 == other.sha256;
        }
    };
    std::uint64_t release = 0;
    std::optional<std::int64_t> expires;  // seconds since 1970 UTC
    std::optional<std::string> channel;
    std::vector<Mirror> mirrors;  // in the order they are tried
    std::map<std::string, Sha256Digest> hashes;
    // By local name, as in the record.
    std::map<std::string, BlockMapRef> blockMaps;
};

// The most mirror lines a manifest may have: each failing entry may try them all.
constexpr std::size_t kMostMirrors = 16;

// A mirror line's two parts: non-empty, without blanks or control characters, the
// alternative a http:// or https:// URL start.
bool isMirror(const std::string& prefix, const std::string& alternative);

// The URLs `url` may also be fetched from, in order: one for each mirror whose prefix
// begins it.
std::vector<std::string> mirrorUrls(const std::vector<Manifest::Mirror>& mirrors,
                                    const std::string& url);

// A block map's path: 1 to 200 of A-Z a-z 0-9 . _ - and '/' between non-empty parts
// other than "." and "..", so it stays below the index's folder on every server.
bool isBlockMapPath(const std::string& path);

// A channel name: 1 to 64 of A-Z a-z 0-9 . _ -, so it fits one manifest line, every
// code page and a CMake cache value, and shows the same in every message.
bool isChannelName(const std::string& name);

enum class ManifestStatus {
    Missing,  // no trailer, or one that is no manifest
    Invalid,
    Valid,
};

// Reads the trailer lines (those after the empty line that ends the entry list, up to
// the end of the text) against the local names of the index's records. Unknown
// keywords are skipped, as are empty lines; everything else must be well formed:
//   release N         decimal, 64-bit, exactly once
//   expires T         UTC as in 2027-01-16T00:00:00Z, at most once
//   channel NAME      a channel name (isChannelName), at most once
//   mirror P A        a URL prefix P and its alternative A (http:// or https://, no
//                     blank), separated by one blank; at most kMostMirrors lines
//   sha256 HEX NAME   64 lower-case hex digits, one blank, the rest of the line is a
//                     record's local name; exactly one line for each record
//   blockmap HEX PATH NAME   the SHA-256 of the block map of record NAME, published at
//                     PATH (isBlockMapPath) relative to the index's URL. A line that is
//                     not well formed, names no record or names one again is skipped
//                     (a delta update is only a saving): it never makes a manifest
//                     invalid.
ManifestStatus parseManifest(const std::vector<std::string>& trailer,
                             const std::vector<std::string>& recordNames, Manifest& manifest);

// The records' local names as the manifest's sha256 lines are checked against them,
// and where the hashes go.
class ManifestNames {
  public:
    virtual ~ManifestNames() = default;
    // Whether no two records have one name; asked only of a trailer that is a manifest.
    virtual bool distinct() = 0;
    virtual std::size_t count() const = 0;
    // Takes the hash of `name`, whose hex text is `hex` (a view into the trailer line):
    // false when no record has that name or its hash was taken before.
    virtual bool take(std::string_view name, std::string_view hex, const Sha256Digest& digest) = 0;
    // Whether a record has the name.
    virtual bool has(std::string_view name) const = 0;
};

// parseManifest with the trailer's lines from `nextLine` (false after the last) and the
// hashes handed to `names` instead of kept in `manifest`.
ManifestStatus parseManifestLines(const std::function<bool(std::string_view&)>& nextLine,
                                  ManifestNames& names, Manifest& manifest);

// The manifest's lines as parseManifest reads them back, each ending in '\n': the
// header, the release, the expiry and the channel when known, and a sha256 line for
// each of `recordNames` that has a hash, in their order (a line for a name no record
// has would make the manifest invalid), then a blockmap line for each that has a map.
std::string manifestText(const Manifest& manifest, const std::vector<std::string>& recordNames);

}  // namespace qw
