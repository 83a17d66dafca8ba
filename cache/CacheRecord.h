#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/KeptFile.h"

namespace qw {

// The record beside each data file of the cache: what the data is and which server
// version it belongs to. Text, one "name value" line each, after a first line that
// names the format.
struct CacheRecord {
    // Index: the copy of the index or of its signature, keyed by its own file name.
    enum class Kind { Archive, Partial, Index };
    Kind kind = Kind::Archive;
    std::string key;  // an archive's local name; a partial's URL; the index's file name
    std::string url;
    Validators validators;
    std::uint64_t length = 0;
    std::uint64_t total = 0;
};

std::string formatCacheRecord(const CacheRecord& record);
// Nothing when `text` is not a complete record: a first line of another format, a
// missing key, URL or length, a number that is not one, a value with a control
// character, or a length beyond the total.
std::optional<CacheRecord> parseCacheRecord(const std::string& text);

}  // namespace qw
