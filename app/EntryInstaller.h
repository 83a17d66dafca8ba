#pragma once

#include <string>

#include "platform/Sha256.h"

namespace qw {

struct IndexEntry;
struct UpdateServices;

// The name the new version is downloaded under: the local name followed by ".tmp".
std::string tempName(const std::string& localName);

// The first name the current version is moved aside to: the local name, ".", the old
// size text and ".bak" (two dots when the local file could not be opened).
std::string backupName(const std::string& localName, const std::string& localSize);

// An entry whose local name contains the lower-case text ".zip" anywhere is unpacked
// instead of installed ("Manual.ZIP" is a plain file).
inline bool isArchive(const std::string& localName) {
    return localName.find(".zip") != std::string::npos;
}

// Brings one out-of-date entry up to date: make the folders of its local name that
// are missing, download under tempName, then either move the current version aside
// and delete it there, or unpack the archive and remove it; finally the download
// takes the entry's name. The local name must have passed the safe-name rule. Rename and delete
// failures are swallowed; nothing is shown. `localSize` is the size text measured for the entry.
// Returns false when the entry was not brought up to date: the download failed or was
// cancelled, a plain file's new version could not take its name, or an archive could
// not be opened or one of its items failed.
// With `expected` given, the download is checked against that SHA-256 as it arrives; a
// file that does not match is removed before it is put in place or unpacked, the
// current file stays, and the player is told.
bool installEntry(UpdateServices& services, const IndexEntry& entry, const std::string& localSize,
                  const Sha256Digest* expected = nullptr);

}  // namespace qw
