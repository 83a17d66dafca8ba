#pragma once

#include <string>

// The shortcut writer reports a failure by its boolean results and a trace line;
// nothing throws.
namespace qw {

class ShellServices;

// The command-line arguments of one shortcut; the caller owns it, the writer only
// reads it.
class ShortcutArguments {
  public:
    ShortcutArguments() = default;
    virtual ~ShortcutArguments() = default;

    void Set(const std::string& text) { text_ = text; }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Writes the shortcut `linkName`.lnk into the special folder `folderId`. `target` and
// `workingFolder` may hold the marker "_this" (the running program, its folder).
// True when the link file was saved. An empty argument text or icon path leaves that
// field unset on the link.
bool CreateShortCut(ShellServices& shell, const ShortcutArguments& arguments, std::string target,
                    std::string linkName, std::string workingFolder, int folderId,
                    std::string description, std::string iconPath, int iconIndex);

// The special folder's path followed by a separator; false (and `folderPath`
// untouched) when the folder has no file-system path.
bool ResolveShortcutFolder(ShellServices& shell, int folderId, std::string& folderPath);

// Puts the five launcher shortcuts (update check, the game with and without the mod,
// the dedicated server, the documentation) on the user's desktop. Results are
// ignored: a shortcut that cannot be written does not stop the others.
void CreateLauncherShortcuts(ShellServices& shell);

}  // namespace qw
