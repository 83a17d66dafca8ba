// quellwind-index [--release N] [--expires DAYS] [--channel NAME] [--mirror P=A]...
//                 [--sign KEY]... [--keys DIR] [-o FILE] [--help] [--] RELEASE_DIR BASE_URL
// quellwind-index --keys-statement --key PUB... --threshold K --sign KEY...
//                 [--previous PUB... --previous-threshold K] -o DIR
//
// Writes the update index of a release folder to standard output (or FILE): the
// header, then for every file below RELEASE_DIR (recursively, sorted by path) its URL,
// its local name with '\' separators (what the players' Windows installs expect; the
// Linux program reads '\' as a separator too) and its size in decimal. After the empty
// line that ends the list (where every reader of the old format stops) comes the
// manifest: the release number, the expiry (90 days unless told), the channel when one
// is named, the mirrors, and each file's SHA-256. With --sign, FILE.minisig gets a minisign
// signature of the index by each key, made under the keys version of --keys. With -o,
// every file of at least 1 MiB also gets a block map in maps/ beside FILE (named by the
// file's SHA-256), which the manifest names with its hash, so players fetch only the
// blocks of a file that changed.
//
// With --keys-statement it writes the next version of the mod's keys instead
// (StatementTool.h).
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
#include "programs/index/KeysFolder.h"
#include "programs/index/Publish.h"
#include "programs/index/PublishMaps.h"
#include "programs/index/Signing.h"
#include "programs/index/StatementTool.h"
#include "programs/index/ToolOptions.h"

namespace fs = std::filesystem;
using qw::index::printable;
using qw::index::ReleaseFile;

namespace {

using qw::index::kUsageError;

// Whether `signers` reach the threshold of the newest version in the keys folder `dir`,
// whose number goes to `keysVersion`; otherwise the reason is told on standard error.
bool signedUnder(const std::string& dir, const std::vector<qw::MinisignSecretKey>& signers,
                 std::uint64_t& keysVersion, std::string& problem) {
    const auto versions = qw::index::readKeysFolder(dir, problem);
    if (versions && versions->empty())
        problem = dir + " holds no keys statement (write one with --keys-statement)";
    if (versions && !versions->empty() &&
        qw::index::signersSatisfy(signers, versions->back(), problem)) {
        keysVersion = versions->back().version;
        return true;
    }
    std::cerr << "quellwind-index: " << problem << "; nothing written\n";
    return false;
}

int usageError(const std::string& problem) {
    std::cerr << "quellwind-index: " << problem << " (see 'quellwind-index --help')\n";
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    qw::index::ToolOptions options;
    std::string problem;
    switch (qw::index::parseOptions(argc, argv, options, problem)) {
        case qw::index::Parsed::Help:
            std::cout << qw::index::kHelp;
            return 0;
        case qw::index::Parsed::Wrong:
            return usageError(problem);
        case qw::index::Parsed::Run:
            break;
    }
    if (options.keysStatement) return qw::index::writeKeysStatement(options.statement);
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
    // Keys first: a wrong password or a signer too few costs no walk over the release.
    std::uint64_t keysVersion = 1;
    const auto signers = qw::index::loadSigningKeys(options.secretKeys, problem);
    if (!signers) {
        std::cerr << "quellwind-index: " << problem << "; nothing written\n";
        return 2;
    }
    if (!options.keysFolder.empty() &&
        !signedUnder(options.keysFolder, *signers, keysVersion, problem))
        return 2;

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
    return qw::index::publishIndex(index, expires, options.output, *signers, keysVersion);
}
