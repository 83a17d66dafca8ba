/*
 * Turns the command line into ToolOptions for one of two tasks, writing an index or writing a keys
 * statement. parseOptions walks the arguments once, and takeValue checks and stores each option's
 * value as it comes. Rules that involve several options wait until the walk is over, because the
 * task may be named after the options that depend on it. A statement then goes through
 * checkStatement, an index through the checks at the end of parseOptions. The first thing found
 * wrong ends the parse, with its reason in `problem`.
 */
#include "programs/index/ToolOptions.h"

#include "base/Decimal.h"
#include "index/ReleaseNames.h"
#include "programs/index/Publish.h"
#include "verify/KeySet.h"

namespace qw::index {
namespace {

// Options that take a value, and whether they belong to an index or a statement.
bool takesValue(const std::string& arg) {
    // These names and the branches of takeValue must stay in step: a name missing here is reported
    // as unknown, and one added here without its own branch would be stored as the -o value.
    return arg == "--release" || arg == "--expires" || arg == "--channel" || arg == "--mirror" ||
           arg == "--sign" || arg == "-o" || arg == "--keys" || arg == "--key" ||
           arg == "--threshold" || arg == "--previous" || arg == "--previous-threshold";
}

bool ofIndexOnly(const std::string& arg) {
    // --sign and -o are in neither this list nor the next, since both tasks use them.
    return arg == "--release" || arg == "--expires" || arg == "--channel" || arg == "--mirror" ||
           arg == "--keys";
}

bool ofStatementOnly(const std::string& arg) {
    return arg == "--key" || arg == "--threshold" || arg == "--previous" ||
           arg == "--previous-threshold";
}

bool parseThreshold(const std::string& value, std::size_t& threshold) {
    std::uint64_t number = 0;
    // The range is tested on the 64-bit number, before it is narrowed. Refusing 0 also leaves 0
    // free to mean "not given", which checkStatement relies on.
    if (!parseDecimal64(value, number) || number < 1 || number > kMostKeys) return false;
    threshold = static_cast<std::size_t>(number);
    return true;
}

// Takes one option's value into `options`; false with `problem` when it is wrong.
bool takeValue(const std::string& arg, const std::string& value, ToolOptions& options,
               std::string& problem) {
    // Single values such as --release or -o are overwritten when given again, so the last one
    // counts; --mirror, --sign, --key and --previous collect all their values in order.
    StatementOptions& statement = options.statement;
    if (arg == "--release") {
        if (!parseDecimal64(value, options.release)) {
            problem = "--release needs a decimal number, not '" + printable(value) + "'";
            return false;
        }
        // Remembered apart from the number, so that an explicit --release 0 is kept and not
        // replaced by the time.
        options.releaseGiven = true;
    } else if (arg == "--expires") {
        // The upper bound also keeps the seconds that expiryAfterDays computes far inside 64 bits.
        if (!parseDecimal64(value, options.expiresDays) || options.expiresDays == 0 ||
            options.expiresDays > 36500) {
            problem =
                "--expires needs a number of days from 1 to 36500, not '" + printable(value) + "'";
            return false;
        }
    } else if (arg == "--channel") {
        if (!isChannelName(value)) {
            problem =
                "--channel needs 1 to 64 of A-Z a-z 0-9 . _ -, not '" + printable(value) + "'";
            return false;
        }
        options.channel = value;
    } else if (arg == "--mirror") {
        // Split at the first '=', so the alternative may contain more of them but the prefix
        // cannot: P=A=b gives P and A=b. Without any '=' the whole value becomes the prefix and
        // the alternative is empty, which the message below covers.
        const std::size_t equals = value.find('=');
        const Manifest::Mirror mirror{value.substr(0, equals), equals == std::string::npos
                                                                   ? std::string()
                                                                   : value.substr(equals + 1)};
        if (!isMirror(mirror.prefix, mirror.alternative)) {
            problem =
                "--mirror needs PREFIX=ALTERNATIVE without blanks, ALTERNATIVE "
                "starting with http:// or https://, not '" +
                printable(value) + "'";
            return false;
        }
        // Tested before adding, so the list never grows past kMostMirrors.
        if (options.mirrors.size() == kMostMirrors) {
            problem = "at most 16 --mirror options";
            return false;
        }
        options.mirrors.push_back(mirror);
    } else if (arg == "--sign") {
        options.secretKeys.push_back(value);
    } else if (arg == "--keys") {
        options.keysFolder = value;
    } else if (arg == "--key") {
        statement.keys.push_back(value);
    } else if (arg == "--previous") {
        statement.previous.push_back(value);
    } else if (arg == "--threshold" || arg == "--previous-threshold") {
        // Both thresholds share one check; the reference picks the field that is set.
        std::size_t& threshold =
            arg == "--threshold" ? statement.threshold : statement.previousThreshold;
        if (!parseThreshold(value, threshold)) {
            problem = arg + " needs a number from 1 to 16, not '" + printable(value) + "'";
            return false;
        }
    } else {
        // What is left is -o, because parseOptions passes on just the names that takesValue lists.
        // Whether it is a file or a folder depends on the task, which may not be known yet.
        options.output = value;
    }
    return true;
}

// What a keys statement needs besides its options' own values.
bool checkStatement(ToolOptions& options, const std::vector<std::string>& operands,
                    std::string& problem) {
    // The conditions are tried in order and the first that applies is told, so a command with
    // several faults reports them one run at a time.
    StatementOptions& statement = options.statement;
    if (!operands.empty()) {
        problem = "--keys-statement takes no RELEASE_DIR or BASE_URL";
    } else if (statement.keys.empty() || statement.threshold == 0) {
        problem = "--keys-statement needs the new keys (--key) and their --threshold";
    } else if (options.secretKeys.empty()) {
        problem = "--keys-statement needs the keys that sign it (--sign)";
    } else if (options.output.empty()) {
        problem = "--keys-statement needs the keys folder (-o DIR)";
    } else if (statement.previous.empty() != (statement.previousThreshold == 0)) {
        // True when exactly one of the two was given: keys without a threshold compare false with
        // true. With both absent it is true against true, which passes, since a folder that
        // already has statements needs neither.
        problem = "--previous and --previous-threshold go together";
    } else {
        // --sign and -o were stored as for an index; they move to the statement's own fields once
        // everything else is in order.
        statement.signers = options.secretKeys;
        statement.dir = options.output;
        return true;
    }
    return false;
}

}  // namespace

// The limits and defaults stand here as plain text, as do some in takeValue's messages, so
// changing a constant such as kMostMirrors does not change what the user reads. Both places must
// be edited with it.
const char kHelp[] =
    "Usage: quellwind-index [OPTION]... RELEASE_DIR BASE_URL\n"
    "Writes the update index of RELEASE_DIR to standard output: every file below it,\n"
    "sorted, with its URL (BASE_URL followed by the percent-encoded path), its local\n"
    "name (with \\ separators) and its size, then the manifest: the release number,\n"
    "the expiry, the channel if named and each file's SHA-256. BASE_URL is where the\n"
    "folder's files are published (http:// or https://). Names the update run would\n"
    "refuse are refused, and then no index is written. The date the index expires is\n"
    "told on standard error: publish a new index before then.\n"
    "\n"
    "Options:\n"
    "  --release N     the release number (default: the UTC time as yyyymmddHHMMSS);\n"
    "                  signed programs refuse a release lower than one they took\n"
    "  --expires DAYS  signed programs refuse the index DAYS days from now (default:\n"
    "                  90); they refuse an index without expiry\n"
    "  --channel NAME  the channel of the index (A-Z a-z 0-9 . _ -, up to 64);\n"
    "                  programs built for a channel take only its indexes\n"
    "  --mirror P=A    a file whose URL begins with P may also be fetched from A\n"
    "                  followed by the rest of its URL (A: http:// or https://);\n"
    "                  tried in the order given when the URL fails; up to 16\n"
    "  -o FILE         write the index to FILE instead of standard output, and the\n"
    "                  block map of every file of at least 1 MiB to maps/ beside it\n"
    "                  (publish that folder with the index: updates then fetch only\n"
    "                  the changed parts of such files)\n"
    "  --sign KEY      also write FILE.minisig, signed with the minisign secret key\n"
    "                  file KEY (its password, if it has one, is asked on the terminal\n"
    "                  or read from standard input); needs -o; may be given again,\n"
    "                  one signature per key in the order given\n"
    "  --keys DIR      the signatures are made under the newest keys statement in\n"
    "                  DIR: they name its version, and must reach its threshold\n"
    "  -h, --help      show this help and exit\n"
    "  --              end of options (for a RELEASE_DIR that starts with '-')\n"
    "\n"
    "Usage: quellwind-index --keys-statement --key PUB... --threshold K\n"
    "           --sign KEY... [--previous PUB... --previous-threshold K] -o DIR\n"
    "Writes the next version of the mod's keys into the keys folder DIR: the keys\n"
    "PUB (a public key line or .pub file), of which K must sign. It must be signed\n"
    "by enough keys of the version before (the first time, --previous names\n"
    "version 1: the keys the programs are built with) and of the new one, or\n"
    "nothing is written. Publish DIR's files beside the index.\n"
    "\n"
    "Exit status:\n"
    "  0    the index was written\n"
    "  1    some names were refused; no index written\n"
    "  2    RELEASE_DIR, BASE_URL, KEY or DIR unusable, signatures that do not reach\n"
    "       the threshold, or the files could not be written\n"
    "  64   usage error (unknown option, wrong number of arguments)\n";

Parsed parseOptions(int argc, char** argv, ToolOptions& options, std::string& problem) {
    std::vector<std::string> operands;
    // The options with a value, in the order they came, for the check against the task after the
    // loop. It makes --key PUB --keys-statement as good as the other order.
    std::vector<std::string> given;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument are shorter than two characters and count as operands,
        // as does everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help answers at once, so mistakes further along the line are not reported; one
            // before it has already ended the parse.
            return Parsed::Help;
        } else if (arg == "--keys-statement") {
            options.keysStatement = true;
        } else if (takesValue(arg)) {
            if (i + 1 >= argc) {
                problem = arg + " needs a value";
                return Parsed::Wrong;
            }
            // The next argument is the value whatever it looks like: in "-o --sign" the output is
            // named --sign. Stepping `i` past it keeps it from being read as an option too.
            if (!takeValue(arg, argv[++i], options, problem)) return Parsed::Wrong;
            given.push_back(arg);
        } else {
            problem = "unknown option '" + printable(arg) + "'";
            return Parsed::Wrong;
        }
    }
    for (const std::string& arg : given) {
        // Each task rejects the options of the other instead of ignoring them: --threshold alone
        // is refused, and so is --release beside --keys-statement.
        if (options.keysStatement ? ofIndexOnly(arg) : ofStatementOnly(arg)) {
            problem = arg + (options.keysStatement ? " is for an index, not --keys-statement"
                                                   : " goes with --keys-statement");
            return Parsed::Wrong;
        }
    }
    // A statement is finished here; the operand count and the default release number below concern
    // an index.
    if (options.keysStatement)
        return checkStatement(options, operands, problem) ? Parsed::Run : Parsed::Wrong;
    if (operands.size() != 2) {
        problem = "expected RELEASE_DIR and BASE_URL";
        return Parsed::Wrong;
    }
    options.releaseDir = operands[0];
    options.baseUrl = operands[1];
    // The signature file is named after the output file, so with standard output there would be no
    // name for it. publishIndex counts on this, as it makes no signature when `output` is empty.
    if (!options.secretKeys.empty() && options.output.empty()) {
        problem = "--sign writes two files, so it needs -o FILE";
        return Parsed::Wrong;
    }
    if (!options.keysFolder.empty() && options.secretKeys.empty()) {
        problem = "--keys names the keys the signatures are made under, so it needs --sign";
        return Parsed::Wrong;
    }
    // The clock is read last, when the command line has proved usable and no number was given.
    if (!options.releaseGiven) options.release = releaseNumberNow();
    return Parsed::Run;
}

}  // namespace qw::index
