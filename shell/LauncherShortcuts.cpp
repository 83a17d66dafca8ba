#include "platform/Shell.h"
#include "shell/Shortcut.h"

namespace qw {
namespace {

const char kDescription[] = "Brakkel";

}  // namespace

void CreateLauncherShortcuts(ShellServices& shell) {
    std::string programPath;
    // Without its own path the program cannot say where the game lies; the update
    // shortcut alone would still work, but a cut path would point everything astray.
    if (!shell.programPath(programPath)) return;
    const std::string programFolder =
        programPath.substr(0, programPath.size() - shell.fileNamePart(programPath).size());
    const std::string up = std::string("..") + shell.separator();

    {
        ShortcutArguments arguments;
        CreateShortCut(shell, arguments, "_this", "Check For Brakkel Updates", "_this",
                       kDesktopFolder, kDescription, "", 0);
    }

    // The layout is relied on, never checked: the game's Bin folder sits beside the
    // mod folder. The ".." stays in the paths.
    const std::string gameExecutable =
        programFolder + up + "Bin" + shell.separator() + "Painkiller.exe";
    const std::string gameFolder = programFolder + up + "Bin";

    struct GameShortcut {
        const char* linkName;
        const char* arguments;
    };
    static const GameShortcut kGameShortcuts[] = {
        {"Play Brakkel Mod", "-lscripts torvane.pak"},
        {"Play Original PK", "-lscripts LScripts.pak"},
        {"Run Brakkel Dedicated Server", "-dedicated -config config.ini -lscripts Torvane.pak"},
    };
    for (const GameShortcut& shortcut : kGameShortcuts) {
        ShortcutArguments arguments;
        arguments.Set(shortcut.arguments);
        CreateShortCut(shell, arguments, gameExecutable, shortcut.linkName, gameFolder,
                       kDesktopFolder, kDescription, gameExecutable, 0);
    }

    const std::string documentationArchive =
        gameFolder + shell.separator() + "BrakkelDocumentation.ZIP";
    {
        ShortcutArguments arguments;
        CreateShortCut(shell, arguments, documentationArchive, "Brakkel Documentation", gameFolder,
                       kDesktopFolder, kDescription, gameExecutable, 0);
    }
}

}  // namespace qw
