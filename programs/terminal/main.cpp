// The terminal program: one update pass in the current folder (or the -C one), then
// exit with the pass's status (0 all current, 1 some entry not brought up to date, 2
// no usable index; 130 when ended by Ctrl-C). --help, --version and usage errors end
// before anything is touched (64 for a usage error, 66 for a -C folder that cannot be
// entered). The texts speak the language the environment asks for.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/LanguageChoice.h"
#include "base/Strings.h"
#include "dialog/DialogDownloader.h"
#include "platform/ErrorText.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/TextLanguage.h"
#include "programs/common/BuildSettings.h"
#include "programs/common/ProgramPass.h"
#include "programs/terminal/CommandLine.h"
#include "programs/terminal/Interrupts.h"
#include "programs/terminal/Output.h"
#include "programs/terminal/StdinPrompt.h"
#include "programs/terminal/TerminalLoginPrompt.h"
#include "programs/terminal/TerminalView.h"

namespace {

// Command-line complaints carry the command's name, as usual for a command.
void complain(const std::string& text) {
    qw::term::writeAll(STDERR_FILENO, "quellwind: " + text + "\n");
}

// Enters each -C folder in turn. False (after saying why) when one cannot be entered.
bool enterFolders(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (::chdir(folder.c_str()) != 0) {
            const int error = errno;
            std::string reason = qw::describeErrorCode(static_cast<std::uint32_t>(error));
            if (reason.empty()) reason = std::to_string(error);
            complain(qw::loadFormatted(qw::IDS_CANNOT_ENTER_FOLDER, {folder, reason}));
            return false;
        }
    }
    return true;
}

// The variables that choose the language of the texts.
qw::LocaleSettings localeSettings() {
    const auto value = [](const char* name) {
        const char* text = std::getenv(name);
        return std::string(text ? text : "");
    };
    return {value("LANGUAGE"), value("LC_ALL"), value("LC_MESSAGES"), value("LANG")};
}

}  // namespace

int main(int argc, char** argv) {
    qw::useLanguage(qw::chooseLanguage(localeSettings(), qw::translatedLanguages()));
    using qw::term::CommandLine;
    const CommandLine line = qw::term::parseCommandLine(argc, argv);
    switch (line.action) {
        case CommandLine::Action::UsageError:
            complain(qw::loadFormatted(qw::IDS_USAGE_SEE_HELP, {line.error}));
            return qw::term::kUsageError;
        case CommandLine::Action::ShowHelp:
            qw::term::writeAll(STDOUT_FILENO, qw::term::helpText(qw::build::indexUrl()));
            return 0;
        case CommandLine::Action::ShowVersion:
            qw::term::writeAll(STDOUT_FILENO,
                               std::string("quellwind ") + qw::build::version() + "\n");
            return 0;
        case CommandLine::Action::RunPass:
            break;
    }
    if (!enterFolders(line.folders)) return qw::term::kFolderUnusable;

    // A reader that went away (| head) must not end the pass in the middle of a file.
    ::signal(SIGPIPE, SIG_IGN);
    qw::term::installInterruptHandler();

    qw::HttpClientOptions httpOptions;
    qw::build::setLowSpeedLimit(httpOptions);
    httpOptions.loginPrompt = qw::makeViewAwareLoginPrompt(qw::createTerminalLoginPrompt());
    std::unique_ptr<qw::HttpClient> http = qw::createHttpClient(httpOptions);
    qw::FileSystem& files = qw::systemFileSystem();
    qw::DialogDownloader downloader(qw::makeTerminalView, *http, files);
    // The console has no dialog to hide a failure in: say why a download failed.
    downloader.setFailureSink([](const std::string& text) {
        if (!text.empty()) qw::term::printError(text);
    });
    downloader.setJobs(line.jobs, line.jobsGiven ? line.jobs : qw::term::kDefaultStreams);
    downloader.setFinishedSink(qw::showFinishedAhead);
    std::unique_ptr<qw::QuestionPrompt> prompt;
    if (line.answer == CommandLine::Answer::Ask) {
        prompt = std::make_unique<qw::StdinPrompt>();
    } else {
        prompt = std::make_unique<qw::GivenAnswerPrompt>(line.answer == CommandLine::Answer::Yes);
    }
    return qw::runProgramPass(
        {*prompt, downloader, [](const std::string& text) { qw::term::printError(text); },
         line.indexUrl.empty() ? qw::build::indexUrl() : line.indexUrl,
         [](const std::string& text) { qw::term::writeAll(STDOUT_FILENO, text + "\n"); }});
}
