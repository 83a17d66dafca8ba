// The Windows program: one update pass in the current folder, then exit with the
// pass's status (0 all current, 1 some entry not brought up to date, 2 no usable
// index). No main window is ever shown.
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "app/UpdateApp.h"
#include "cache/DownloadCache.h"
#include "download/DialogDownloader.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Shell.h"
#include "programs/windows/WinDialogView.h"
#include "programs/windows/WinQuestionPrompt.h"
#include "shell/Shortcut.h"

namespace {

qw::CUpdateApp theApp;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The dialog's progress bar and animation control live in the common controls.
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    std::unique_ptr<qw::HttpClient> http = qw::createHttpClient();
    qw::FileSystem& files = qw::systemFileSystem();
    qw::DialogDownloader downloader(qw::makeWinDialogView, *http, files);
    qw::WinQuestionPrompt prompt;
    qw::UpdateServices services{files,
                                prompt,
                                downloader,
                                [] { qw::CreateLauncherShortcuts(qw::systemShellServices()); },
                                qw::showErrorBox,
                                qw::releasePublicKey()};
    services.channel = qw::releaseChannel();
    // In the mod folder's .quellwind/cache/, the same on both programs.
    qw::DownloadCache cache(files);
    services.cache = &cache;
    theApp.SetServices(&services);
    return qw::RunApplication();
}
