/*
 * Matches the two file names against the whole trimmed name, but the folder against its first part
 * only.
 */
#include "base/OwnNames.h"

#include "base/LocalNames.h"

namespace qw {

OwnName ownNameOf(const std::string& name) {
    const std::size_t first = name.find_first_not_of("/\\");
    if (first == std::string::npos) return OwnName::None;
    const std::size_t last = name.find_last_not_of("/\\");
    const std::string trimmed = name.substr(first, last + 1 - first);
    if (sameNameIgnoringCase(trimmed, kIndexFileName)) return OwnName::Index;
    if (sameNameIgnoringCase(trimmed, kSignatureFileName)) return OwnName::Signature;
    // Without a separator the first part is the whole name: ".quellwind" and ".Quellwind/a" give
    // OwnFolder, "a/.quellwind" gives None.
    const std::size_t separator = trimmed.find_first_of("/\\");
    if (sameNameIgnoringCase(trimmed.substr(0, separator), kOwnFolder)) return OwnName::OwnFolder;
    return OwnName::None;
}

}  // namespace qw
