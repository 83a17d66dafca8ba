// The terminal program: one update pass in the current folder, then exit with the
// pass's status (0 all current, 1 some entry not brought up to date, 2 no usable
// index; 130 when ended by Ctrl-C).
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/UpdateApp.h"
#include "download/DialogDownloader.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Shell.h"
#include "platform/posix/PosixLoginPrompt.h"
#include "programs/terminal/Interrupts.h"
#include "programs/terminal/Output.h"
#include "programs/terminal/StdinPrompt.h"
#include "programs/terminal/TerminalView.h"
#include "shell/Shortcut.h"

namespace {

qw::CUpdateApp theApp;

}  // namespace

int main() {
    // A reader that went away (| head) must not end the pass in the middle of a file.
    ::signal(SIGPIPE, SIG_IGN);
    qw::term::installInterruptHandler();

    qw::HttpClientOptions httpOptions;
    httpOptions.loginPrompt = qw::makeViewAwareLoginPrompt(qw::createTerminalLoginPrompt());
    std::unique_ptr<qw::HttpClient> http = qw::createHttpClient(httpOptions);
    qw::FileSystem& files = qw::systemFileSystem();
    qw::DialogDownloader downloader(qw::makeTerminalView, *http, files);
    // The console has no dialog to hide a failure in: say why a download failed.
    downloader.setFailureSink([](const std::string& text) {
        if (!text.empty()) qw::term::printError(text);
    });
    qw::StdinPrompt prompt;
    qw::UpdateServices services{files, prompt, downloader,
                                [] { qw::CreateLauncherShortcuts(qw::systemShellServices()); }};
    theApp.SetServices(&services);
    return qw::RunApplication();
}
