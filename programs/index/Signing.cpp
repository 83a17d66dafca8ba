/*
 * Loads minisign secret keys and makes signature texts with them. loadSigningKeys calls
 * loadSigningKey for each path, which parses the file, gets the password through a callback when
 * the parser asks for it, and tries the key on a short probe before returning it. The loaded keys
 * then go to signWithAll, with a comment from trustedCommentFor that all their signatures share.
 * Passwords are read in the order of the paths, so piped input must hold them in that order.
 */
#include "programs/index/Signing.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iostream>

#include "verify/SignatureSet.h"

namespace qw::index {
namespace {

// As minisign asks: from the terminal without echo, or the first line of standard
// input when that is no terminal (scripts pipe the password in).
bool readPassword(const std::string& keyPath, std::string& password) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::cerr << "Password for " << keyPath << ": " << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        // A copy with just the echo bit cleared, so line editing such as backspace still works
        // while the password is typed.
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Takes one line for each call, so several protected keys read successive lines of the same
    // input.
    const bool got = static_cast<bool>(std::getline(std::cin, password));
    // The saved settings are put back even when no line could be read; otherwise the shell would
    // be left without echo. The newline stands in for the Enter that was not shown.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    // A password piped from a text with CRLF line ends would otherwise carry the '\r' into the
    // derivation and give another key stream.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return got;
}

// The key stream that protects a minisign key: scrypt of the password (the full
// libsodium of the Linux build has it).
bool unlockWithPassword(const std::string& keyPath, const std::uint8_t* salt,
                        std::uint64_t opsLimit, std::uint64_t memLimit, std::uint8_t* stream,
                        std::size_t size) {
    std::string password;
    if (!readPassword(keyPath, password)) return false;
    const int derived =
        crypto_pwhash_scryptsalsa208sha256(stream, size, password.data(), password.size(), salt,
                                           opsLimit, static_cast<std::size_t>(memLimit));
    // The password is wiped whether or not the derivation succeeded, since the result is looked at
    // afterwards.
    sodium_memzero(&password[0], password.size());
    return derived == 0;
}

}  // namespace

std::optional<MinisignSecretKey> loadSigningKey(const std::string& keyPath, std::string& error) {
    std::ifstream in(keyPath, std::ios::binary);
    if (!in) {
        error = "cannot read the secret key file " + keyPath;
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MinisignSecretKey key;
    // Holds `keyPath` by reference for the prompt, which is enough because it is used during the
    // parseSecretKey call below.
    const KeyUnlocker unlock = [&keyPath](const std::uint8_t* salt, std::uint64_t opsLimit,
                                          std::uint64_t memLimit, std::uint8_t* stream,
                                          std::size_t size) {
        return unlockWithPassword(keyPath, salt, opsLimit, memLimit, stream, size);
    };
    const SecretKeyLoad load = parseSecretKey(text, key, unlock);
    // Done ahead of the switch because its failing cases return: the file's text is overwritten on
    // those paths too.
    std::fill(text.begin(), text.end(), '\0');
    switch (load) {
        case SecretKeyLoad::Loaded:
            break;
        case SecretKeyLoad::Encrypted:
            error = keyPath + " is protected by a password, and none was given";
            return std::nullopt;
        case SecretKeyLoad::WrongPassword:
            error = "wrong password for " + keyPath;
            return std::nullopt;
        case SecretKeyLoad::ChecksumMismatch:
            error = keyPath + " is damaged (its checksum does not match)";
            return std::nullopt;
        case SecretKeyLoad::Malformed:
            error = keyPath + " is not a minisign secret key file";
            return std::nullopt;
    }
    // A key whose halves do not belong together would sign what no one can verify.
    const std::string probe = "quellwind-index";
    // The probe goes the whole way of a real signature: signed, parsed from its text, and verified
    // with the public key taken from the same file.
    const auto parsed = parseSignature(signMessage(key, probe, SignatureAlgorithm::Prehashed, "t"));
    if (!parsed || verifySignature(publicKeyOf(key), *parsed, probe) != SignatureCheck::Valid) {
        error = keyPath + " does not make verifiable signatures";
        return std::nullopt;
    }
    return key;
}

std::string trustedCommentFor(const std::string& fileName, std::uint64_t keysVersion) {
    std::string comment =
        "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + fileName + "\thashed";
    // Version 1 goes unnamed, so the signatures of a build whose keys never changed stay
    // as they were.
    if (keysVersion > 1) comment += "\t" + std::string(kKeysField) + std::to_string(keysVersion);
    return comment;
}

std::string signWithAll(const std::vector<MinisignSecretKey>& keys, const std::string& message,
                        const std::string& trustedComment) {
    // Each signMessage result is appended as it is. Without keys the text stays empty, which
    // publishIndex avoids by not calling this when it has no signers.
    std::string signatures;
    for (const MinisignSecretKey& key : keys)
        signatures += signMessage(key, message, SignatureAlgorithm::Prehashed, trustedComment);
    return signatures;
}

std::optional<std::vector<MinisignSecretKey>> loadSigningKeys(
    const std::vector<std::string>& keyPaths, std::string& error) {
    std::vector<MinisignSecretKey> keys;
    for (const std::string& path : keyPaths) {
        std::optional<MinisignSecretKey> key = loadSigningKey(path, error);
        // The first failure ends the loading, so no password is asked for the paths after it.
        if (!key) return std::nullopt;
        for (const MinisignSecretKey& earlier : keys) {
            // Compared by key id rather than by path, so a copy of a key file under another name
            // is caught as well. A second signature by the same key would add nothing towards a
            // threshold.
            if (earlier.keyId == key->keyId) {
                error = path + " is a key given before (key id " + keyIdText(key->keyId) +
                        "); each key signs once";
                return std::nullopt;
            }
        }
        keys.push_back(*key);
    }
    return keys;
}

}  // namespace qw::index
