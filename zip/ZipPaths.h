#pragma once

#include <cstddef>
#include <string>

namespace qw {
class FileSystem;
}

namespace qw::zip {

// Stored names are kept in a 260-character field with its NUL where Windows tools
// read them; a longer name (counted as the file layer counts paths) is refused rather
// than cut short.
constexpr std::size_t kMaxNameBytes = 259;

// Where below the base folder an item of that stored name goes: leading separators
// are dropped, as unzip drops them, so "/top.txt" and "\\top.txt" land on "top.txt".
std::string relativeItemName(const std::string& name);

// Whether an item may be written at `name` below the base folder: its relative name
// (above), after one trailing separator, which marks a folder item ("maps/"), passes
// the one rule of base/LocalNames.h (nothing that climbs out, no drive name, none that
// Windows and Linux would write differently) and is none of the update run's own
// names (base/OwnNames.h): the archives unpack into the mod folder.
bool isSafeItemName(const std::string& name);

// Creates `baseFolder` + each leading part of `path` that ends before a separator
// (not counting one in first place), then `baseFolder` + `path`; failures, also
// existing folders, are ignored.
void ensureFolders(FileSystem& files, const std::string& baseFolder, const std::string& path);

// A free name beside `targetPath` for writing the item before it replaces the
// target; empty when none fits the length limit.
std::string temporaryPathFor(FileSystem& files, const std::string& targetPath);

}  // namespace qw::zip
