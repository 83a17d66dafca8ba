#pragma once

#include <string>
#include <vector>

// The terminal program's options. Nothing here touches the folder or the network:
// main decides what to do with the result.
namespace qw::term {

// Exit statuses of the command line itself (sysexits.h's values), next to the pass's
// 0, 1 and 2 and the 130 of Ctrl-C.
constexpr int kUsageError = 64;      // EX_USAGE: unknown option, missing argument, ...
constexpr int kFolderUnusable = 66;  // EX_NOINPUT: the -C folder cannot be entered

// --jobs: how many downloads may run at once, the one shown counted. Without the
// option, a server that answers over HTTP/2 gets more, as streams of its one
// connection.
constexpr int kDefaultJobs = 6;
constexpr int kDefaultStreams = 8;
constexpr int kMostJobs = 16;

struct CommandLine {
    enum class Action { RunPass, ShowHelp, ShowVersion, UsageError };
    enum class Answer { Ask, Yes, No };

    Action action = Action::RunPass;
    Answer answer = Answer::Ask;
    // Empty: the built-in index URL; several, separated by blanks, are tried in turn.
    std::string indexUrl;
    // Entered in turn before the pass, so a relative one is taken from the one before.
    std::vector<std::string> folders;
    // How many downloads may run at once (--jobs), and whether the option gave it.
    int jobs = kDefaultJobs;
    bool jobsGiven = false;
    // With UsageError: what was wrong, one line without the program's name.
    std::string error;
};

CommandLine parseCommandLine(int argc, char** argv);

// The --help text; `builtInIndexUrl` is where the index comes from by default.
std::string helpText(const std::string& builtInIndexUrl);

}  // namespace qw::term
