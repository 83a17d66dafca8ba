/*
 * Creates the next keys statement of a folder, from the options to the two files.
 * writeKeysStatement finds the version before, either the folder's newest or version 1 from the
 * command line, builds the new key set, signs its text in memory and has checkStatement judge the
 * result against both versions. The folder is touched after all of that has passed. Until then
 * each refusal goes through fail, which can therefore promise that nothing was written.
 */
#include "programs/index/StatementTool.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "programs/index/KeysFolder.h"
#include "programs/index/Publish.h"
#include "programs/index/Signing.h"
#include "verify/KeysStatement.h"
#include "verify/SignatureSet.h"

namespace qw::index {
namespace {

int fail(const std::string& problem) {
    std::cerr << "quellwind-index: " << problem << "; nothing written\n";
    return 2;
}

// The keys of `values` with `threshold`, or nothing with the reason told.
std::optional<KeySet> keySetOf(const std::vector<std::string>& values, std::size_t threshold,
                               const char* option, std::string& problem) {
    KeySet set;
    // Set before the keys are known to be enough for it; isUsable judges count, duplicates and
    // threshold together once the set is complete. Two keys with a threshold of 3 are refused
    // there.
    set.threshold = threshold;
    for (const std::string& value : values) {
        const auto key = readPublicKey(value, problem);
        if (!key) return std::nullopt;
        set.keys.push_back(*key);
    }
    if (!isUsable(set)) {
        problem = std::string("the keys of ") + option +
                  " must be 1 to 16 different keys, and the threshold 1 to their number";
        return std::nullopt;
    }
    return set;
}

// Why the signatures do not satisfy both versions, from the counts of each side.
std::string shortfall(const KeysVersion& keys, const std::vector<MinisignSignature>& signatures,
                      const std::string& statement) {
    // Counted again just for the message, for example "1 of the keys of version 2 sign, and it
    // asks for 2".
    const SignerCount count = countSigners(keys.set, signatures, statement);
    return std::to_string(count.valid) + " of the keys of version " + std::to_string(keys.version) +
           " sign, and it asks for " + std::to_string(keys.set.threshold);
}

}  // namespace

int writeKeysStatement(const StatementOptions& options) {
    std::string problem;
    // Nothing and an empty list mean different things: nothing is a folder with something amiss
    // and ends the run, an empty list is a folder awaiting its first statement.
    const auto folder = readKeysFolder(options.dir, problem);
    if (!folder) return fail(problem);
    KeysVersion previous;
    if (folder->empty()) {
        if (options.previous.empty())
            return fail(options.dir +
                        " holds no keys statement yet: name version 1 (the keys the programs "
                        "are built with) with --previous and --previous-threshold");
        const auto set =
            keySetOf(options.previous, options.previousThreshold, "--previous", problem);
        if (!set) return fail(problem);
        // Version 1 has no file in the folder, so the first statement written is version 2.
        previous = KeysVersion{1, *set};
    } else {
        if (!options.previous.empty())
            return fail(options.dir + " already holds version " +
                        std::to_string(folder->back().version) +
                        ", which the next statement follows: --previous names version 1 for the "
                        "first statement only");
        previous = folder->back();
    }
    const auto set = keySetOf(options.keys, options.threshold, "--key", problem);
    if (!set) return fail(problem);
    // One above the version before keeps the folder without a gap: after versions 2 and 3 comes 4.
    const KeysVersion next{previous.version + 1, *set};

    // Loaded after the key sets are known to be usable, so no password is asked for a command that
    // would be refused anyway.
    const auto signers = loadSigningKeys(options.signers, problem);
    if (!signers) return fail(problem);
    for (const MinisignSecretKey& signer : *signers) {
        // Belonging to one of the two versions is enough: a key being retired is found in the
        // previous set, a newly added one in the next set.
        if (!findKey(previous.set, signer.keyId) && !findKey(next.set, signer.keyId))
            return fail("the key " + keyIdText(signer.keyId) + " is not one of version " +
                        std::to_string(previous.version) + " or " + std::to_string(next.version) +
                        ", so its signature would not count");
    }
    const std::string name = statementFileName(next.version);
    const std::string statement = statementText(next);
    const std::string signatures =
        signWithAll(*signers, statement, trustedCommentFor(name, next.version));
    // The parsed form serves the counts in the messages below; checkStatement is given the text
    // itself.
    const auto parsed = parseSignatures(signatures);
    if (!parsed) return fail("no key signs the statement");
    // Both thresholds must be met. If version 2 asks for 2 of its keys and version 3 for 1 of its
    // own, two signers suffice when one of them is in both sets; with no key in common it takes
    // three.
    const StatementVerdict verdict = checkStatement(previous, statement, signatures);
    if (verdict.check == StatementCheck::PreviousKeys)
        return fail("the statement of version " + std::to_string(next.version) +
                    " must be signed by the keys of version " + std::to_string(previous.version) +
                    ": " + shortfall(previous, *parsed, statement));
    if (verdict.check == StatementCheck::OwnKeys)
        return fail("the statement of version " + std::to_string(next.version) +
                    " must be signed by its own keys: " + shortfall(next, *parsed, statement));
    if (verdict.check != StatementCheck::Accepted)
        return fail("the statement of version " + std::to_string(next.version) + " does not check");

    std::error_code error;
    // An error is not told here: if the folder could not be made, writeWholeFile fails next and
    // names the file it could not write.
    std::filesystem::create_directories(options.dir, error);
    const std::string path = (std::filesystem::path(options.dir) / name).string();
    // The signatures first: the folder's versions are counted by their statements, so
    // a statement is never there without them.
    if (!writeWholeFile(path + ".minisig", signatures, problem) ||
        !writeWholeFile(path, statement, problem)) {
        // Does not use fail, whose "nothing written" might be untrue here: the signatures may
        // already be in the folder when the statement fails.
        std::cerr << "quellwind-index: " << problem << "\n";
        return 2;
    }
    std::cerr << "quellwind-index: wrote version " << next.version << " of the keys ("
              << next.set.threshold << " of " << next.set.keys.size() << " must sign) to " << path
              << " and its signatures beside it; publish the files of " << options.dir
              << " beside the index, and sign indexes with --keys " << options.dir << "\n";
    return 0;
}

}  // namespace qw::index
