#include "shell/Shortcut.h"

#include "platform/Shell.h"

namespace qw {

bool ResolveShortcutFolder(ShellServices& shell, int folderId, std::string& folderPath) {
    std::string path;
    if (!shell.specialFolderPath(folderId, path)) return false;
    folderPath = path + shell.separator();
    return true;
}

bool CreateShortCut(ShellServices&, const ShortcutArguments&, std::string, std::string,
                    std::string, int, std::string, std::string, int) {
    return false;
}

}  // namespace qw
