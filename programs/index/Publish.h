#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "index/Manifest.h"
#include "platform/Sha256.h"
#include "verify/MinisignSigner.h"

namespace qw::index {

// One file of a release folder as the index lists it.
struct ReleaseFile {
    std::vector<std::string> parts;  // path below the release folder
    std::uint64_t size = 0;
    Sha256Digest sha256{};
    // Where its block map is published and the map's hash; none for a file without one.
    std::optional<Manifest::BlockMapRef> blockMap;
};

// The index of `files` (in any order; listed sorted by path) published below
// `baseUrl`, with the release, expiry and channel of `manifest` and each file's hash.
std::string releaseIndex(std::vector<ReleaseFile> files, const std::string& baseUrl,
                         Manifest manifest);

// The manifest's SHA-256 of one release file; nothing when the file cannot be read.
std::optional<Sha256Digest> fileSha256(const std::string& path);

// Whether BASE_URL can start every URL of the index: http:// or https://, and no
// blank or control character that would end or split a line.
bool isUsableBaseUrl(const std::string& url);

// `text` with the bytes that would garble a terminal line escaped as \xXX, for
// messages that show names and arguments.
std::string printable(const std::string& text);

// The current UTC time as yyyymmddHHMMSS, the default release number.
std::uint64_t releaseNumberNow();
// The current time plus `days`, in seconds since 1970 UTC.
std::int64_t expiryAfterDays(std::uint64_t days);

// Writes `bytes` to `path` through a temporary name beside it, so a reader never sees
// half a file. False (with the reason in `error`) on failure.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error);

// Writes `index` to standard output, or to `output` when one is named: with `signers`,
// `output`.minisig first (one signature by each, naming `keysVersion`), so an index
// never stands beside a signature older than it. Then tells the expiry on standard
// error. The exit status: 0, or 2 with the reason told on standard error.
int publishIndex(const std::string& index, std::int64_t expires, const std::string& output,
                 const std::vector<MinisignSecretKey>& signers, std::uint64_t keysVersion);

}  // namespace qw::index
