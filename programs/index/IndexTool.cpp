// quellwind-index [--release N] [--expires DAYS] [--channel NAME] [--mirror P=A]...
//                 [--sign KEY] [-o FILE] [--help] [--] RELEASE_DIR BASE_URL
//
// Writes the update index of a release folder to standard output (or FILE): the
// header, then for every file below RELEASE_DIR (recursively, sorted by path) its URL,
// its local name with '\' separators (what the players' Windows installs expect; the
// Linux program reads '\' as a separator too) and its size in decimal. After the empty
// line that ends the list (where every reader of the old format stops) comes the
// manifest: the release number, the expiry (90 days unless told), the channel when one
// is named, the mirrors, and each file's SHA-256. With --sign, FILE.minisig gets a minisign
// signature of the index. With -o, every file of at least 1 MiB also gets a block map in
// maps/ beside FILE (named by the file's SHA-256), which the manifest names with its hash,
// so players fetch only the blocks of a file that changed.
//
// Names that the update run would refuse are refused (one rule, shared with the
// update run and the zip reader: index/ReleaseNames.h), and then nothing is
// written, so a shell redirection never leaves half an index.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "base/Decimal.h"
#include "delta/BlockMap.h"
#include "index/IndexReader.h"
#include "index/Manifest.h"
#include "index/ReleaseNames.h"
#include "programs/index/Publish.h"
#include "programs/index/PublishMaps.h"

namespace fs = std::filesystem;
using qw::index::printable;
using qw::index::ReleaseFile;

namespace {

// Signed programs refuse an index without an expiry, so every index gets one: long
// enough that a maintainer publishes a few times a year, short enough that a copy
// kept by whoever would hold players back stops working within a season. The index
// cannot know whether minisign will sign it later, so the default holds unsigned too.
constexpr std::uint64_t kDefaultExpiryDays = 90;

struct Options {
    std::string releaseDir;
    std::string baseUrl;
    std::uint64_t release = 0;
    bool releaseGiven = false;
    std::uint64_t expiresDays = kDefaultExpiryDays;
    std::string channel;  // empty: none named
    std::vector<qw::Manifest::Mirror> mirrors;
    std::string secretKey;  // empty: not signed
    std::string output;     // empty: standard output
};

constexpr int kUsageError = 64;  // sysexits.h's EX_USAGE, as for quellwind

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
    "                  or read from standard input); needs -o\n"
    "  -h, --help      show this help and exit\n"
    "  --              end of options (for a RELEASE_DIR that starts with '-')\n"
    "\n"
    "Exit status:\n"
    "  0    the index was written\n"
    "  1    some names were refused; no index written\n"
    "  2    RELEASE_DIR, BASE_URL or KEY unusable, or the index could not be written\n"
    "  64   usage error (unknown option, wrong number of arguments)\n";

int usageError(const std::string& problem) {
    std::cerr << "quellwind-index: " << problem << " (see 'quellwind-index --help')\n";
    return kUsageError;
}

enum class Parsed { Run, Help, Wrong };

// Fills `options` from the command line; on Wrong, `problem` says why.
Parsed parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            return Parsed::Help;
        } else if (arg == "--release" || arg == "--expires" || arg == "--channel" ||
                   arg == "--mirror" || arg == "--sign" || arg == "-o") {
            if (i + 1 >= argc) {
                problem = arg + " needs a value";
                return Parsed::Wrong;
            }
            const std::string value = argv[++i];
            if (arg == "--release") {
                if (!qw::parseDecimal64(value, options.release)) {
                    problem = "--release needs a decimal number, not '" + printable(value) + "'";
                    return Parsed::Wrong;
                }
                options.releaseGiven = true;
            } else if (arg == "--expires") {
                if (!qw::parseDecimal64(value, options.expiresDays) || options.expiresDays == 0 ||
                    options.expiresDays > 36500) {
                    problem = "--expires needs a number of days from 1 to 36500, not '" +
                              printable(value) + "'";
                    return Parsed::Wrong;
                }
            } else if (arg == "--channel") {
                if (!qw::isChannelName(value)) {
                    problem = "--channel needs 1 to 64 of A-Z a-z 0-9 . _ -, not '" +
                              printable(value) + "'";
                    return Parsed::Wrong;
                }
                options.channel = value;
            } else if (arg == "--mirror") {
                const std::size_t equals = value.find('=');
                const qw::Manifest::Mirror mirror{
                    value.substr(0, equals),
                    equals == std::string::npos ? std::string() : value.substr(equals + 1)};
                if (!qw::isMirror(mirror.prefix, mirror.alternative)) {
                    problem =
                        "--mirror needs PREFIX=ALTERNATIVE without blanks, ALTERNATIVE "
                        "starting with http:// or https://, not '" +
                        printable(value) + "'";
                    return Parsed::Wrong;
                }
                if (options.mirrors.size() == qw::kMostMirrors) {
                    problem = "at most 16 --mirror options";
                    return Parsed::Wrong;
                }
                options.mirrors.push_back(mirror);
            } else if (arg == "--sign") {
                options.secretKey = value;
            } else {
                options.output = value;
            }
        } else {
            problem = "unknown option '" + printable(arg) + "'";
            return Parsed::Wrong;
        }
    }
    if (operands.size() != 2) {
        problem = "expected RELEASE_DIR and BASE_URL";
        return Parsed::Wrong;
    }
    options.releaseDir = operands[0];
    options.baseUrl = operands[1];
    if (!options.secretKey.empty() && options.output.empty()) {
        problem = "--sign writes two files, so it needs -o FILE";
        return Parsed::Wrong;
    }
    if (!options.releaseGiven) options.release = qw::index::releaseNumberNow();
    return Parsed::Run;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    switch (parseOptions(argc, argv, options, problem)) {
        case Parsed::Help:
            std::cout << kHelp;
            return 0;
        case Parsed::Wrong:
            return usageError(problem);
        case Parsed::Run:
            break;
    }
    const fs::path root = options.releaseDir;
    const std::string& baseUrl = options.baseUrl;
    if (!qw::index::isUsableBaseUrl(baseUrl)) {
        std::cerr << "quellwind-index: the base URL must start with http:// or https:// and "
                     "contain no blanks or control characters: "
                  << printable(baseUrl) << "\n";
        return 2;
    }

    std::error_code error;
    if (!fs::is_directory(root, error)) {
        std::cerr << "quellwind-index: not a folder: " << root.string() << "\n";
        return 2;
    }

    std::vector<ReleaseFile> files;
    bool refused = false;
    bool mapFailed = false;
    // Maps go beside the index, which is published at the folder's URL.
    const std::string indexFolder = options.output.empty()
                                        ? std::string()
                                        : (fs::path(options.output).parent_path().empty()
                                               ? std::string(".")
                                               : fs::path(options.output).parent_path().string());
    auto refuse = [&](const std::string& shownPath, const std::string& why) {
        std::cerr << "quellwind-index: refusing \"" << printable(shownPath) << "\": " << why
                  << "\n";
        refused = true;
    };

    fs::recursive_directory_iterator it(root, error), end;
    if (error) {
        std::cerr << "quellwind-index: cannot read " << root.string() << ": " << error.message()
                  << "\n";
        return 2;
    }
    for (; it != end; it.increment(error)) {
        if (error) break;
        const fs::path relative = it->path().lexically_relative(root);
        if (it->is_directory(error)) {
            // A folder's own name is checked through the files below it; an empty one
            // is simply not part of the index.
            continue;
        }
        ReleaseFile file;
        for (const fs::path& part : relative) file.parts.push_back(part.string());
        if (!it->is_regular_file(error)) {
            refuse(relative.string(), "not a regular file");
            continue;
        }
        file.size = it->file_size(error);
        if (error) {
            refuse(relative.string(), "cannot read its size: " + error.message());
            continue;
        }
        std::string problem = qw::index::releaseFileProblem(file.parts);
        if (!problem.empty()) {
            refuse(relative.string(), problem);
            continue;
        }
        const auto sha256 = qw::index::fileSha256(it->path().string());
        if (!sha256) {
            refuse(relative.string(), "cannot read it");
            continue;
        }
        file.sha256 = *sha256;
        if (!indexFolder.empty() && file.size >= qw::kSmallestMappedFile) {
            std::string why;
            file.blockMap = qw::index::publishBlockMap(it->path().string(), file.size, file.sha256,
                                                       indexFolder, why);
            if (!file.blockMap) {
                std::cerr << "quellwind-index: cannot write the block map of \""
                          << printable(relative.string()) << "\": " << why << "\n";
                mapFailed = true;
            }
        }
        if (qw::isArchive(qw::index::localNameOf(file.parts))) {
            std::cerr << "quellwind-index: note: \"" << printable(relative.string())
                      << "\" is an archive: the update run unpacks it into the mod folder "
                         "at every start, and fetches it again when the server says it "
                         "changed\n";
        }
        files.push_back(std::move(file));
    }
    if (error) {
        std::cerr << "quellwind-index: cannot read " << root.string() << ": " << error.message()
                  << "\n";
        return 2;
    }
    if (refused) {
        std::cerr << "quellwind-index: no index written; rename or remove the files above\n";
        return 1;
    }
    if (mapFailed) {
        std::cerr << "quellwind-index: no index written\n";
        return 2;
    }

    qw::Manifest manifest;
    manifest.release = options.release;
    const std::int64_t expires = qw::index::expiryAfterDays(options.expiresDays);
    manifest.expires = expires;
    if (!options.channel.empty()) manifest.channel = options.channel;
    manifest.mirrors = options.mirrors;
    const std::string index = qw::index::releaseIndex(std::move(files), baseUrl, manifest);
    return qw::index::publishIndex(index, expires, options.output, options.secretKey);
}
