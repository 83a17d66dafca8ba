#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qw {

class EntryStates;
class FileSystem;
class PassNames;
struct IndexRecord;

// What staging a whole release will write on the mod folder's file system, from its
// local files measured before anything is fetched (through `states`, which keeps the
// measures for the entries' turns: staging changes no file the game reads). Bytes
// staging writes: the listed size of every out-of-date file that is not staged whole
// already. The old versions stay until the switch is done, so replacing one frees
// nothing before then. (Archives count their download; what they unpack is checked at
// their turn, once their directory is here.)
std::uint64_t releaseBytesNeeded(FileSystem& files, const std::vector<IndexRecord>& records,
                                 EntryStates& states, PassNames& names);

// "2.4": a number of bytes in megabytes (MiB) with one decimal, rounded up or down.
std::string megabytesText(std::uint64_t bytes, bool roundUp);

}  // namespace qw
