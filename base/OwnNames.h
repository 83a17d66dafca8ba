#pragma once

#include <string>

// The names the update run keeps for itself in the mod folder. Nothing the run
// writes on a server's word may land on them: not an index entry, not an item of an
// archive, not a release file the index tool lists.
namespace qw {

// The downloaded index and its signature, and the folder of the run's own files
// (state, caches).
constexpr const char* kIndexFileName = "index.idx";
constexpr const char* kSignatureFileName = "index.idx.minisig";
constexpr const char* kOwnFolder = ".quellwind";

// Which own name a name below the mod folder is, in any letter case (on Windows
// "INDEX.IDX" is the same file) and with either separator: the index, its signature,
// or the own folder with everything in it (a file of that name would keep the folder
// from being made). Leading and trailing separators are looked through, so "/index.idx"
// and ".quellwind\" are own names too.
enum class OwnName { None, Index, Signature, OwnFolder };
OwnName ownNameOf(const std::string& name);

}  // namespace qw
