#pragma once

#include <optional>

#include "verify/KeySet.h"

namespace qw {

class FileSystem;

// The newest keys version this mod folder accepted, with its keys, kept in
// .quellwind/keys so a start where nothing changed fetches no statement, and a key
// that version retired stays retired. Written only for versions from 2, each with the
// fingerprint of the build's version 1 it follows from:
//
//   QUELLWIND_KEYS_STATE 1
//   root <fingerprint of version 1, verify/KeySet.h>
//   <the accepted statement's text, verify/KeysStatement.h>
constexpr const char* kKeysFile = ".quellwind/keys";

// The accepted version: `root` as version 1 when no file is there, or when the file
// was made under another version 1 (another build's keys say nothing about these).
// A file that is there but cannot be read, or does not read as a record, gives
// nothing: the keys it retired are unknown, and guessing would let them count again,
// so the caller refuses instead.
std::optional<KeysVersion> loadAcceptedKeys(FileSystem& files, const KeySet& root);

// Written durably to a temporary name and moved over the old file. False on failure.
bool saveAcceptedKeys(FileSystem& files, const KeySet& root, const KeysVersion& keys);

}  // namespace qw
