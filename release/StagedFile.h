#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Sha256.h"

namespace qw {

class FileSystem;

// A file complete and checked under its temporary name, waiting for the release
// switch: an entry's download, or an item of an archive the index lists.
struct StagedFile {
    std::string localName;
    std::string temp;
    std::string localSize;  // of the current version, as measured
    bool item = false;      // an archive's item
    // A listed file's hash: the hash cache takes it once the file has its name, so the
    // next start need not read it again.
    std::optional<Sha256Digest> digest;
};

// Removes a staged file of ours, read-only or not (an item keeps its attribute); what
// cannot be removed is traced and stays.
void removeStagedFile(FileSystem& files, const std::string& path);
// The same for each of `staged`.
void removeStagedFiles(FileSystem& files, const std::vector<StagedFile>& staged);

}  // namespace qw
