#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/LocalFile.h"

namespace qw {

class HashCache;
class IndexReader;
class ListedHashes;
class PassNames;
class FileSystem;

// The local files of a whole release measured before anything is fetched, and what
// staging it will write on the mod folder's file system. Staging changes no file the
// game reads, so the measures hold for the whole pass.
class ReleaseSpace {
  public:
    // Walks `index` (loaded; left to be started again) once.
    ReleaseSpace(FileSystem& files, IndexReader& index, const ListedHashes& listed,
                 PassNames& names, HashCache& hashes);

    // The entry's local file as measured, or nothing when the walk did not measure it.
    const LocalState* measured(const std::string& localName, const std::string& expectedSize) const;

    // Bytes staging writes: the listed size of every out-of-date file that is not staged
    // whole already. The old versions stay until the switch is done, so replacing one
    // frees nothing before then. (Archives count their download; what they unpack is
    // checked at their turn, once their directory is here.)
    std::uint64_t needed() const { return needed_; }

  private:
    std::map<std::string, LocalState> measured_;
    std::uint64_t needed_ = 0;
};

// "2.4": a number of bytes in megabytes (MiB) with one decimal, rounded up or down.
std::string megabytesText(std::uint64_t bytes, bool roundUp);

}  // namespace qw
