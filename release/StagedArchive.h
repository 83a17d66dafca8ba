#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "install/ArchiveUnpacker.h"
#include "release/StagedFile.h"

namespace qw {

class FileSystem;
class PassNames;

// Writes every item of the archive under `names`' temporary name for it instead of over
// its local name, so nothing the game reads changes; folder items are made as they
// are. An item whose local file already holds exactly its bytes needs no switch step:
// its temporary file is removed again and it is not listed (the others are, as items). An item
// whose temporary name is `claimed` (a file listed after the archive downloads to it) is passed
// over: that file takes the name after the archive anyway. On anything but Unpacked, the items
// written so far are removed too (a part of an archive is no use), and `items` is left empty.
// `taken`: the local names of every file item whose temporary name the archive wrote,
// staged or not: what an earlier writer staged under that name is gone.
using ClaimedName = std::function<bool(const std::string& temp)>;
UnpackResult stageArchive(FileSystem& files, PassNames& names, const std::string& archivePath,
                          const ClaimedName& claimed, std::vector<StagedFile>& items,
                          std::vector<std::string>& taken);

// What staging the archive writes, by its directory: the items whose local file is not
// already of their size (the others are most likely the same and their temporary
// copies go again at once). Items it cannot describe count nothing. With `names`, the
// local names of its file items are given too.
std::uint64_t stagedArchiveBytes(FileSystem& files, const std::string& archivePath,
                                 std::vector<std::string>* names = nullptr);

}  // namespace qw
