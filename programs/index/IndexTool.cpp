// quellwind-index [--release N] [--expires DAYS] [--channel NAME] [--sign KEY] [-o FILE]
//                 [--help] [--] RELEASE_DIR BASE_URL
//
// Writes the update index of a release folder to standard output (or FILE): the
// header, then for every file below RELEASE_DIR (recursively, sorted by path) its URL,
// its local name with '\' separators (what the players' Windows installs expect; the
// Linux program reads '\' as a separator too) and its size in decimal. After the empty
// line that ends the list (where every reader of the old format stops) comes the
// manifest: the release number, the expiry (90 days unless told), the channel when one
// is named, and each file's SHA-256. With --sign, FILE.minisig gets a minisign
// signature of the index.
//
// Names that the update run would refuse are refused (one rule, shared with the
// update run and the zip reader: programs/index/ReleaseNames.h), and then nothing is
// written, so a shell redirection never leaves half an index.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/EntryInstaller.h"
#include "app/UpdateIndex.h"
#include "base/Decimal.h"
#include "base/PercentEncoding.h"
#include "programs/index/Publish.h"
#include "programs/index/ReleaseNames.h"
#include "verify/Manifest.h"

namespace fs = std::filesystem;

namespace {

struct ReleaseFile {
    std::vector<std::string> segments;  // path below the release folder
    std::uintmax_t size = 0;
    std::string sha256;
};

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
    std::string channel;    // empty: none named
    std::string secretKey;  // empty: not signed
    std::string output;     // empty: standard output
};

std::string joinedBySlash(const std::vector<std::string>& segments) {
    std::string text;
    for (const std::string& segment : segments) {
        if (!text.empty()) text += '/';
        text += segment;
    }
    return text;
}

// RFC 3986 unreserved characters stay; every other byte becomes %XX.
std::string percentEncoded(const std::string& segment) {
    return qw::percentEncode(segment, [](unsigned char c) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        return !unreserved;
    });
}

// Shown names escape the bytes that would garble a terminal line.
std::string printable(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

bool baseUrlUsable(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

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
    "  -o FILE         write the index to FILE instead of standard output\n"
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

// On standard error, which leaves standard output to the index. `expires` is in the
// manifest's form, 2027-03-17T10:00:00Z.
void tellExpiry(const std::string& expires) {
    std::cerr << "quellwind-index: the index expires on " << expires.substr(0, 10)
              << " (UTC); publish a new one before then\n";
}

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
                   arg == "--sign" || arg == "-o") {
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
    std::string baseUrl = options.baseUrl;
    if (!baseUrlUsable(baseUrl)) {
        std::cerr << "quellwind-index: the base URL must start with http:// or https:// and "
                     "contain no blanks or control characters: "
                  << printable(baseUrl) << "\n";
        return 2;
    }
    if (baseUrl.back() != '/') baseUrl += '/';

    std::error_code error;
    if (!fs::is_directory(root, error)) {
        std::cerr << "quellwind-index: not a folder: " << root.string() << "\n";
        return 2;
    }

    std::vector<ReleaseFile> files;
    bool refused = false;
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
        for (const fs::path& part : relative) file.segments.push_back(part.string());
        if (!it->is_regular_file(error)) {
            refuse(relative.string(), "not a regular file");
            continue;
        }
        file.size = it->file_size(error);
        if (error) {
            refuse(relative.string(), "cannot read its size: " + error.message());
            continue;
        }
        std::string problem = qw::index::releaseFileProblem(file.segments);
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
        if (qw::isArchive(qw::index::localNameOf(file.segments))) {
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

    std::sort(files.begin(), files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.segments < b.segments; });

    std::string index = std::string(qw::kIndexHeader) + "\n";
    for (const ReleaseFile& file : files) {
        std::vector<std::string> encoded;
        for (const std::string& segment : file.segments) encoded.push_back(percentEncoded(segment));
        index += baseUrl + joinedBySlash(encoded) + "\n";
        index += qw::index::localNameOf(file.segments) + "\n";
        index += std::to_string(file.size) + "\n";
    }
    index += "\n";
    index += std::string(qw::kManifestHeader) + "\n";
    index += "release " + std::to_string(options.release) + "\n";
    const std::string expires = qw::index::expiryAfterDays(options.expiresDays);
    index += "expires " + expires + "\n";
    if (!options.channel.empty()) index += "channel " + options.channel + "\n";
    for (const ReleaseFile& file : files)
        index += "sha256 " + file.sha256 + " " + qw::index::localNameOf(file.segments) + "\n";

    if (options.output.empty()) {
        std::fwrite(index.data(), 1, index.size(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::cerr << "quellwind-index: cannot write the index to standard output\n";
            return 2;
        }
        tellExpiry(expires);
        return 0;
    }

    std::optional<std::string> signature;
    if (!options.secretKey.empty()) {
        signature = qw::index::signIndex(options.secretKey, index,
                                         fs::path(options.output).filename().string(), problem);
        if (!signature) {
            std::cerr << "quellwind-index: " << problem << "; nothing written\n";
            return 2;
        }
    }
    // The signature first: an index beside an old signature would be refused by every
    // signed program, an old index beside a new signature as well, but never taken.
    if (signature && !qw::index::writeWholeFile(options.output + ".minisig", *signature, problem)) {
        std::cerr << "quellwind-index: " << problem << "\n";
        return 2;
    }
    if (!qw::index::writeWholeFile(options.output, index, problem)) {
        std::cerr << "quellwind-index: " << problem << "\n";
        return 2;
    }
    tellExpiry(expires);
    return 0;
}
