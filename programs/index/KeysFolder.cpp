/*
 * Loads the chain of keys statements from a folder and checks signing keys against one version of
 * it. readKeysFolder gathers the statements by number, then walks them upward and stops at the
 * first fault, leaving its reason in the error text. The list it returns runs from oldest to
 * newest, so its last entry is the version to hand to signersSatisfy. readPublicKey stands apart:
 * it turns a key's text or the path of a key file into a key.
 */
#include "programs/index/KeysFolder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "base/Decimal.h"
#include "verify/KeysStatement.h"
#include "verify/SignatureSet.h"

namespace qw::index {
namespace {

namespace fs = std::filesystem;

// The file at `path`, when it can be read and is no larger than `limit` bytes.
std::optional<std::string> readBounded(const fs::path& path, std::uintmax_t limit) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    // The size is checked before anything is read, so an oversized file is never loaded into
    // memory.
    if (error || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// The version a statement's file name gives ("keys-3.qwkeys"); nothing for other names.
std::optional<std::uint64_t> versionOfName(const std::string& name) {
    // Tries each length a 64-bit number can have, up to 20 digits, and rebuilds the name from the
    // result: "keys-12.qwkeys" fails as 1 and matches as 12. The exact match also turns away
    // leading zeros and the .minisig files. The name must already start with "keys-", as substr
    // throws on one shorter than 5.
    for (std::uint64_t digits = 1; digits <= 20; ++digits) {
        const std::string number = name.substr(5, digits);
        std::uint64_t version = 0;
        if (parseDecimal64(number, version) && statementFileName(version) == name) return version;
    }
    return std::nullopt;
}

std::string countText(const SignerCount& count, const KeysVersion& keys) {
    return std::to_string(count.valid) + " of the " + std::to_string(keys.set.keys.size()) +
           " keys of version " + std::to_string(keys.version) + " signed, and it asks for " +
           std::to_string(keys.set.threshold);
}

}  // namespace

std::optional<std::vector<KeysVersion>> readKeysFolder(const std::string& dir, std::string& error) {
    std::vector<KeysVersion> versions;
    std::error_code failure;
    // No folder gives an empty list, which callers can tell from the nullopt of a failure.
    if (!fs::exists(dir, failure)) return versions;
    // Directory order is unspecified; the map sorts by number, so 10 comes after 9.
    std::map<std::uint64_t, fs::path> statements;
    for (fs::directory_iterator it(dir, failure), end; !failure && it != end;
         it.increment(failure)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("keys-", 0) != 0) continue;
        if (const auto version = versionOfName(name)) statements[*version] = it->path();
    }
    // Checked before the walk, since a listing cut short would look like missing versions.
    if (failure) {
        error = "cannot read the keys folder " + dir + ": " + failure.message();
        return std::nullopt;
    }
    // Numbering in the folder starts at 2 and allows no gap: with 2 and 4 present, 4 meets an
    // expected 3 and the error names statement 3.
    std::uint64_t expected = 2;
    for (const auto& [version, path] : statements) {
        const std::string shown = path.string();
        if (version != expected) {
            error = dir + " misses " + statementFileName(expected) + " before " + shown;
            return std::nullopt;
        }
        ++expected;
        const auto text = readBounded(path, kStatementByteLimit);
        const auto keys = text ? parseStatement(*text) : std::nullopt;
        // The number inside the statement must agree with its file name, so a renamed file is
        // refused.
        if (!keys || keys->version != version) {
            error = shown + " is not the keys statement of version " + std::to_string(version);
            return std::nullopt;
        }
        const fs::path signaturePath = path.string() + ".minisig";
        const auto signatureText = readBounded(signaturePath, kStatementByteLimit);
        const auto signatures = signatureText ? parseSignatures(*signatureText) : std::nullopt;
        if (!signatures) {
            error = signaturePath.string() + " is missing or is no minisign signature file";
            return std::nullopt;
        }
        const SignerCount own = countSigners(keys->set, *signatures, *text);
        if (own.valid < keys->set.threshold) {
            error = shown + " is not signed by its own keys: " + countText(own, *keys);
            return std::nullopt;
        }
        // One signature file serves both checks: it must also reach the threshold of the version
        // before, which ties each statement to its predecessor in the list.
        if (!versions.empty()) {
            const SignerCount previous = countSigners(versions.back().set, *signatures, *text);
            if (previous.valid < versions.back().set.threshold) {
                error = shown + " is not signed by the keys before it: " +
                        countText(previous, versions.back());
                return std::nullopt;
            }
        }
        versions.push_back(*keys);
    }
    return versions;
}

std::optional<MinisignPublicKey> readPublicKey(const std::string& value, std::string& error) {
    if (const auto key = parsePublicKey(value)) return key;
    // A .pub file: "untrusted comment: ..." and then the key's line.
    const auto text = readBounded(value, 4096);
    if (text) {
        const std::size_t first = text->find('\n');
        if (first != std::string::npos) {
            // Without a second newline, find gives npos and the count becomes huge, which substr
            // cuts to the end of the text.
            std::string line = text->substr(first + 1, text->find('\n', first + 1) - first - 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (const auto key = parsePublicKey(line)) return key;
        }
    }
    error = "'" + value + "' is neither a minisign public key line nor a .pub file holding one";
    return std::nullopt;
}

bool signersSatisfy(const std::vector<MinisignSecretKey>& signers, const KeysVersion& keys,
                    std::string& problem) {
    std::size_t counted = 0;
    for (const MinisignSecretKey& signer : signers) {
        // One signer outside the set refuses the whole run, even when the others would reach the
        // threshold.
        if (!findKey(keys.set, signer.keyId)) {
            problem = "the key " + keyIdText(signer.keyId) + " is not one of the " +
                      std::to_string(keys.set.keys.size()) + " keys of version " +
                      std::to_string(keys.version) + ", so its signature would not count";
            return false;
        }
        ++counted;
    }
    if (counted < keys.set.threshold) {
        problem = "version " + std::to_string(keys.version) + " of the keys asks for " +
                  std::to_string(keys.set.threshold) + " signatures, and " +
                  std::to_string(counted) + " keys sign";
        return false;
    }
    return true;
}

}  // namespace qw::index
