#include "shell/Shortcut.h"

#include <memory>

#include "base/Trace.h"
#include "platform/Shell.h"
#include "shell/EncodedShellLink.h"

namespace qw {
namespace {

const char kThisMarker[] = "_this";

// The folder of `path`: without its file-name part and the separator in front of it;
// empty when nothing is left.
std::string folderOf(const ShellServices& shell, const std::string& path) {
    const std::size_t nameLength = shell.fileNamePart(path).size();
    if (path.size() <= nameLength) return std::string();
    return path.substr(0, path.size() - nameLength - 1);
}

// A link object of the platform's shell or, where it has none, one encoded here.
std::unique_ptr<ShellLink> newLink(ShellServices& shell) {
    if (LinkFiles* files = shell.linkFiles()) return std::make_unique<EncodedShellLink>(*files);
    return shell.createShellLink();
}

}  // namespace

bool ResolveShortcutFolder(ShellServices& shell, int folderId, std::string& folderPath) {
    std::string path;
    if (!shell.specialFolderPath(folderId, path)) return false;
    // Appended even when the path already ends in one: the link path is built the
    // same way whatever the shell returns.
    folderPath = path + shell.separator();
    return true;
}

bool CreateShortCut(ShellServices& shell, const ShortcutArguments& arguments, std::string target,
                    std::string linkName, std::string workingFolder, int folderId,
                    std::string description, std::string iconPath, int iconIndex) {
    // Read on every call, so a moved program still points its links at itself.
    std::string programPath;
    const bool programPathFits = shell.programPath(programPath);

    std::string folderPath;
    if (!ResolveShortcutFolder(shell, folderId, folderPath)) return false;

    const std::string linkPath = folderPath + linkName + ".lnk";

    bool written = false;
    // A program path that did not fit is refused rather than used cut short; it only
    // matters when the target is the program itself.
    const bool targetIsProgram = target == kThisMarker;
    if (!targetIsProgram || programPathFits) {
        if (targetIsProgram) target = programPath;
        if (workingFolder == kThisMarker) workingFolder = folderOf(shell, target);

        if (std::unique_ptr<ShellLink> link = newLink(shell)) {
            link->setPath(target);
            link->setWorkingDirectory(workingFolder);
            link->setDescription(description);
            if (!arguments.text().empty()) link->setArguments(arguments.text());
            if (!iconPath.empty() && !link->setIconLocation(iconPath, iconIndex)) {
                QW_TRACE("IconLocation not changed!\n");
            }
            written = link->save(linkPath);
        }
    }

    if (written) {
        QW_TRACE("Lnk Written!\n");
    } else {
        QW_TRACE("Lnk NOT Written! CreateShortCut(...) failed!\n");
    }
    return written;
}

}  // namespace qw
