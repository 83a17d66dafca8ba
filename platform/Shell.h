#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace qw {

// Fixed capacity of the program's path, a special folder's path and a link path, in
// characters (UTF-16 units for the link path), terminator included. Longer paths are
// refused, never truncated.
constexpr std::size_t kShellPathCapacity = 260;

// Special folder id of the user's desktop (CSIDL_DESKTOP).
constexpr int kDesktopFolder = 0;

// One shell link (shortcut) being filled in. The setters report whether the object
// took the value; callers that do not care may ignore that.
class ShellLink {
  public:
    virtual ~ShellLink() = default;
    virtual bool setPath(const std::string& target) = 0;
    virtual bool setWorkingDirectory(const std::string& folder) = 0;
    virtual bool setDescription(const std::string& text) = 0;
    virtual bool setArguments(const std::string& text) = 0;
    virtual bool setIconLocation(const std::string& iconPath, int iconIndex) = 0;
    // Writes the link file at `linkPath`, replacing a file of that name. False when
    // no file was written there, also when `linkPath` does not fit the capacity.
    virtual bool save(const std::string& linkPath) = 0;
};

// Where the platform's shell has no link objects of its own (Linux), the shortcut
// writer encodes each link file itself, and this puts the bytes in place.
class LinkFiles {
  public:
    virtual ~LinkFiles() = default;
    // Writes `bytes` as the file `linkPath`, replacing a file of that name, so that a
    // reader finds the old link or the new one and never half a file. False when no
    // file was written there.
    virtual bool save(const std::string& linkPath, const std::string& bytes) = 0;
};

// What the shortcut writer needs from the platform's shell.
class ShellServices {
  public:
    virtual ~ShellServices() = default;
    // The running program's full path; false when it cannot be read or does not fit
    // kShellPathCapacity (the path is then left unset).
    virtual bool programPath(std::string& path) = 0;
    // The file-system path of a special folder (no trailing separator added); false
    // when the folder has none, does not exist, or is unknown.
    virtual bool specialFolderPath(int folderId, std::string& path) = 0;
    // A new, empty shell link; null when the platform cannot make one, or has no link
    // objects of its own (see linkFiles).
    virtual std::unique_ptr<ShellLink> createShellLink() = 0;
    // Where the platform's shell has no link objects of its own, what saves the link
    // files the shortcut writer encodes; null where it has them.
    virtual LinkFiles* linkFiles() { return nullptr; }
    // The file-name part of `path`: the text after its last folder separator.
    virtual std::string fileNamePart(const std::string& path) const = 0;
    // The separator the platform puts between a folder and a name.
    virtual char separator() const = 0;
};

// The real shell of the platform the program runs on.
ShellServices& systemShellServices();

}  // namespace qw
