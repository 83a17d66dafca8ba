#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "index/Manifest.h"
#include "platform/Sha256.h"

namespace qw {

class IndexReader;

// The manifest of a loaded index, read in place. Its records' names and each name's
// hash are kept as offsets into the reader's bytes, sorted by name: a pass over an
// index of hundreds of thousands of records costs a few bytes a record beyond the
// bytes, not a copy of every name.
class ListedHashes {
  public:
    // Reads the manifest of `index` (loaded, its header matched) against its records:
    // what parseManifest says of its trailer and record names, with release, expiry and
    // channel in `manifest` and the hashes kept here. Starts the records over (start()).
    // The reader's bytes must outlive the hashes.
    ManifestStatus read(IndexReader& index, Manifest& manifest);

    // The hash the manifest lists for `localName`; nothing when it lists none or the
    // manifest was not valid.
    std::optional<Sha256Digest> find(std::string_view localName) const;

  private:
    class Names;
    // Where `name` is in names_; names_.size() when no record has it.
    std::size_t position(std::string_view name) const;

    std::string_view bytes_;
    std::vector<std::uint32_t> names_;   // where each record's name starts, sorted by name
    std::vector<std::uint32_t> hashes_;  // where the hex of names_[i]'s hash starts
};

}  // namespace qw
