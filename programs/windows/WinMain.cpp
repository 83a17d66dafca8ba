// The Windows program: one update pass in the current folder, then exit with the
// pass's status (0 all current, 1 some entry not brought up to date, 2 no usable
// index). No main window is ever shown.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <memory>
#include <string>

#include "dialog/DialogDownloader.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "programs/common/BuildSettings.h"
#include "programs/common/ProgramPass.h"
#include "programs/windows/WinDialogView.h"
#include "programs/windows/WinQuestionPrompt.h"
#include "programs/windows/WinSwitchProgress.h"

namespace {

// Downloads that run at once: the next ones go on in the background while a dialog
// shows one, as updaters players know do.
constexpr int kJobs = 6;
// How long a download that runs ahead may still take at its turn before its dialog
// shows: a dialog that would close again at once costs more than the wait (measured
// under Wine: 100 to 200 ms for each window made, shown and destroyed).
constexpr std::chrono::milliseconds kWindowGrace{300};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The dialog's progress bar and animation control live in the common controls.
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    qw::HttpClientOptions httpOptions;
    qw::build::setLowSpeedLimit(httpOptions);
    httpOptions.connectionsPerServer = kJobs;
    std::unique_ptr<qw::HttpClient> http = qw::createHttpClient(httpOptions);
    qw::FileSystem& files = qw::systemFileSystem();
    qw::DialogDownloader downloader(qw::makeWinDialogView, *http, files);
    downloader.setJobs(kJobs);
    downloader.setWindowGrace(kWindowGrace);
    qw::WinQuestionPrompt prompt;
    qw::WinSwitchProgress switchProgress;
    qw::FrontEnd front{prompt, downloader, qw::showErrorBox, qw::build::indexUrl()};
    front.switchProgress = &switchProgress;
    return qw::runProgramPass(front);
}
