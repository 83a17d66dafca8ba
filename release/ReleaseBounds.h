#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qw {

// What one release may name, listed files and archives' items together: a journal of
// its switch stays within what recovery reads back (ReleaseJournal.h), whatever the
// archives hold. Real mods name a few thousand files with names of some dozens of bytes.
constexpr std::size_t kReleaseNameLimit = 100000;
constexpr std::uint64_t kReleaseNameBytes = 10 * 1024 * 1024;

// Counts the names a release writes as they become known: the listed ones before
// staging, an archive's items once its directory is read.
class ReleaseBounds {
  public:
    // False once the names counted so far pass either bound.
    bool count(const std::string& localName) {
        ++names_;
        bytes_ += localName.size();
        return within();
    }
    bool within() const { return names_ <= kReleaseNameLimit && bytes_ <= kReleaseNameBytes; }

  private:
    std::size_t names_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace qw
