#include "programs/terminal/CommandLine.h"

#include <getopt.h>

#include <cstring>

#include "download/UrlParse.h"
#include "platform/Http.h"

namespace qw::term {
namespace {

// getopt_long's values for the options without a short form.
constexpr int kVersionOption = 256;
constexpr int kIndexUrlOption = 257;

constexpr char kShortOptions[] = ":hynC:";  // leading ':' reports a missing argument as ':'

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"yes", no_argument, nullptr, 'y'},
    {"no", no_argument, nullptr, 'n'},
    {"index-url", required_argument, nullptr, kIndexUrlOption},
    {"directory", required_argument, nullptr, 'C'},
    {nullptr, 0, nullptr, 0},
};

const option* longOptionFor(int value) {
    for (const option* o = kLongOptions; o->name; ++o) {
        if (o->val == value) return o;
    }
    return nullptr;
}

// The option as the user wrote it ("--index-url" from "--index-url=x", "-C" from "-yC").
std::string writtenName(const char* item, int value) {
    if (std::strncmp(item, "--", 2) == 0) {
        const char* equals = std::strchr(item, '=');
        return equals ? std::string(item, equals) : std::string(item);
    }
    return std::string("-") + static_cast<char>(value);
}

// The pass can only fetch its index over HTTP; anything else would fail only after
// the question and the stale-script removal.
bool usableIndexUrl(const std::string& url) {
    ParsedUrl parsed;
    return parseUrl(url, parsed) &&
           (parsed.serviceKind == kServiceHttp || parsed.serviceKind == kServiceHttps) &&
           !parsed.serverName.empty();
}

CommandLine usageError(std::string text) {
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = std::move(text);
    return line;
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    bool help = false, version = false, yes = false, no = false;
    opterr = 0;  // the messages are ours, one line each
    optind = 1;
    for (;;) {
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'h':
                help = true;
                break;
            case kVersionOption:
                version = true;
                break;
            case 'y':
                yes = true;
                break;
            case 'n':
                no = true;
                break;
            case kIndexUrlOption:
                if (!usableIndexUrl(optarg)) {
                    return usageError("--index-url needs an http:// or https:// URL, not '" +
                                      std::string(optarg) + "'");
                }
                line.indexUrl = optarg;
                break;
            case 'C':
                line.folders.emplace_back(optarg);
                break;
            case ':':
                return usageError("option '" + writtenName(argv[optind - 1], optopt) +
                                  "' needs an argument");
            default:
                // A known value here is a long option given "=argument" it does not take;
                // getopt has moved past that item already.
                if (const option* known = optopt ? longOptionFor(optopt) : nullptr) {
                    return usageError(std::string("option '--") + known->name +
                                      "' takes no argument");
                }
                if (optopt)
                    return usageError(std::string("unknown option '-") + static_cast<char>(optopt) +
                                      "'");
                return usageError("unknown option '" + writtenName(argv[optind - 1], 0) + "'");
        }
    }
    if (optind < argc) return usageError("unexpected argument '" + std::string(argv[optind]) + "'");
    if (yes && no) return usageError("--yes and --no exclude each other");

    if (help) {
        line.action = CommandLine::Action::ShowHelp;
    } else if (version) {
        line.action = CommandLine::Action::ShowVersion;
    }
    line.answer = yes  ? CommandLine::Answer::Yes
                  : no ? CommandLine::Answer::No
                       : CommandLine::Answer::Ask;
    return line;
}

std::string helpText(const std::string& builtInIndexUrl) {
    return "Usage: quellwind [OPTION]...\n"
           "Brings the Painkiller mod in the current folder up to date: removes the stale\n"
           "LScripts/loader.lua, asks whether to (re)create the five desktop shortcuts,\n"
           "downloads the update index and every listed file whose size differs, and\n"
           "unpacks the listed zip archives into the folder.\n"
           "\n"
           "Options:\n"
           "  -C, --directory=DIR   run in DIR instead of the current folder\n"
           "      --index-url=URL   fetch the update index from URL (http:// or https://)\n"
           "                        instead of the built-in one\n"
           "  -y, --yes             (re)create the desktop shortcuts without asking\n"
           "  -n, --no              leave the desktop shortcuts alone without asking\n"
           "  -h, --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "\n"
           "The update index comes from\n"
           "  " +
           builtInIndexUrl +
           "\n"
           "unless --index-url names another.\n"
           "\n"
           "Without --yes or --no the question is answered with one line on standard\n"
           "input: \"y\" or \"yes\" is Yes; anything else, or the end of input, is No.\n"
           "\n"
           "Exit status:\n"
           "  0    every listed file is up to date\n"
           "  1    some listed file could not be brought up to date\n"
           "  2    no usable index (not downloaded, or not an update index)\n"
           "  64   usage error (unknown option, missing or unusable argument)\n"
           "  66   the folder given with -C cannot be entered\n"
           "  130  ended by Ctrl-C\n";
}

}  // namespace qw::term
