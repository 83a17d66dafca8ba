#pragma once

#include <cstdint>
#include <string>

namespace qw {

// What a server said identifies the version of a file it sent.
struct Validators {
    std::string etag;
    std::string lastModified;

    bool empty() const { return etag.empty() && lastModified.empty(); }
    // What a range request may depend on (If-Range): a strong ETag, else the date; ""
    // when there is neither. A weak ETag ("W/...") only says the content is
    // equivalent, not that its bytes are the same.
    std::string forRange() const {
        if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
        return lastModified;
    }
    bool operator==(const Validators& other) const {
        return etag == other.etag && lastModified == other.lastModified;
    }
};

// A file kept from an earlier download (the cache keeps them): the copy of an archive
// as last fetched, or the first bytes of a download that broke off.
struct KeptFile {
    std::string dataPath;
    std::uint64_t length = 0;  // bytes in the data file
    std::uint64_t total = 0;   // the whole file's length; equal to `length` for a copy
    Validators validators;

    bool operator==(const KeptFile& other) const {
        return dataPath == other.dataPath && length == other.length && total == other.total &&
               validators == other.validators;
    }
};

}  // namespace qw
