#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qw::index {

// The manifest's SHA-256 of one release file, as 64 lower-case hex digits; nothing
// when the file cannot be read.
std::optional<std::string> fileSha256(const std::string& path);

// The current UTC time as yyyymmddHHMMSS, the default release number.
std::uint64_t releaseNumberNow();
// The current time plus `days`, in the manifest's form.
std::string expiryAfterDays(std::uint64_t days);

// Writes `bytes` to `path` through a temporary name beside it, so a reader never sees
// half a file. False (with the reason in `error`) on failure.
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error);

// The .minisig text for `index` signed with the minisign secret key file at `keyPath`,
// or nothing with the reason in `error`. `fileName` goes into the trusted comment.
std::optional<std::string> signIndex(const std::string& keyPath, const std::string& index,
                                     const std::string& fileName, std::string& error);

}  // namespace qw::index
