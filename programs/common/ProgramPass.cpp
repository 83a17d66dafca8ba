#include "programs/common/ProgramPass.h"

#include "app/UpdateApp.h"
#include "cache/DownloadCache.h"
#include "platform/Files.h"
#include "platform/Shell.h"
#include "programs/common/BuildSettings.h"
#include "shell/Shortcut.h"

namespace qw {

int runProgramPass(const FrontEnd& front) {
    FileSystem& files = systemFileSystem();
    UpdateServices services{files,
                            front.prompt,
                            front.downloader,
                            [] { CreateLauncherShortcuts(systemShellServices()); },
                            front.showError,
                            build::releasePublicKey()};
    services.keyThreshold = build::releaseKeyThreshold();
    services.channel = build::releaseChannel();
    services.showStatus = front.showStatus;
    services.switchProgress = front.switchProgress;
    // What a self-update of this program left behind goes at the start.
    std::string programPath;
    if (systemShellServices().programPath(programPath))
        services.programName = systemShellServices().fileNamePart(programPath);
    // In the mod folder's .quellwind/cache/, the same on both programs.
    DownloadCache cache(files);
    services.cache = &cache;
    CUpdateApp app(services, front.indexUrl);
    app.InitInstance();
    return app.ExitStatus();
}

}  // namespace qw
