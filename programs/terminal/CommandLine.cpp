#include "programs/terminal/CommandLine.h"

#include <getopt.h>

#include <cstring>
#include <string>

#include "base/Strings.h"
#include "platform/Http.h"
#include "transfer/UrlParse.h"

namespace qw::term {
namespace {

// getopt_long's values for the options without a short form.
constexpr int kVersionOption = 256;
constexpr int kIndexUrlOption = 257;

constexpr char kShortOptions[] = ":hynC:j:";  // leading ':' reports a missing argument as ':'

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {"yes", no_argument, nullptr, 'y'},
    {"no", no_argument, nullptr, 'n'},
    {"index-url", required_argument, nullptr, kIndexUrlOption},
    {"directory", required_argument, nullptr, 'C'},
    {"jobs", required_argument, nullptr, 'j'},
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

// A whole number of jobs in range, in plain decimal digits; -1 when it is not one.
int jobsValue(const char* text) {
    int value = 0;
    if (!*text) return -1;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + (*c - '0');
        if (value > kMostJobs) return -1;
    }
    return value >= 1 ? value : -1;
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
                // Blanks separate the URLs to try, so one URL cannot hold any.
                if (!usableIndexUrl(optarg) || std::strpbrk(optarg, " \t")) {
                    return usageError(loadFormatted(IDS_USAGE_BAD_INDEX_URL, {optarg}));
                }
                if (!line.indexUrl.empty()) line.indexUrl += ' ';
                line.indexUrl += optarg;
                break;
            case 'C':
                line.folders.emplace_back(optarg);
                break;
            case 'j':
                line.jobs = jobsValue(optarg);
                line.jobsGiven = true;
                if (line.jobs < 0) {
                    return usageError(loadFormatted(IDS_USAGE_BAD_JOBS,
                                                    {optarg, "1", std::to_string(kMostJobs)}));
                }
                break;
            case ':':
                return usageError(loadFormatted(IDS_USAGE_NEEDS_ARGUMENT,
                                                {writtenName(argv[optind - 1], optopt)}));
            default:
                // A known value here is a long option given "=argument" it does not take;
                // getopt has moved past that item already.
                if (const option* known = optopt ? longOptionFor(optopt) : nullptr) {
                    return usageError(loadFormatted(IDS_USAGE_TAKES_NO_ARGUMENT,
                                                    {std::string("--") + known->name}));
                }
                return usageError(loadFormatted(
                    IDS_USAGE_UNKNOWN_OPTION, {optopt ? std::string("-") + static_cast<char>(optopt)
                                                      : writtenName(argv[optind - 1], 0)}));
        }
    }
    if (optind < argc)
        return usageError(loadFormatted(IDS_USAGE_UNEXPECTED_ARGUMENT, {argv[optind]}));
    if (yes && no) return usageError(loadString(IDS_USAGE_YES_AND_NO));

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
    return loadFormatted(IDS_HELP, {builtInIndexUrl});
}

}  // namespace qw::term
