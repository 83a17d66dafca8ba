#include "programs/index/Publish.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>

#include "base/Decimal.h"
#include "base/FileError.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "verify/Encoding.h"
#include "verify/HashCache.h"
#include "verify/MinisignSigner.h"
#include "verify/UtcTime.h"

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
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool got = static_cast<bool>(std::getline(std::cin, password));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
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
    sodium_memzero(&password[0], password.size());
    return derived == 0;
}

}  // namespace

std::optional<std::string> fileSha256(const std::string& path) {
    OpenedFile opened = systemFileSystem().open(path, FileOpenOptions::readShared());
    if (!opened) return std::nullopt;
    try {
        const std::optional<Sha256Digest> digest = hashFileContent(*opened.file);
        if (!digest) return std::nullopt;
        return toHex(digest->data(), digest->size());
    } catch (const FileError&) {
        return std::nullopt;
    }
}

std::uint64_t releaseNumberNow() {
    // 2026-12-17T04:15:00Z gives 20261217041500.
    std::string digits;
    for (char c : formatUtcTime(static_cast<std::int64_t>(std::time(nullptr))))
        if (c >= '0' && c <= '9') digits += c;
    std::uint64_t value = 0;
    parseDecimal64(digits, value);
    return value;
}

std::string expiryAfterDays(std::uint64_t days) {
    return formatUtcTime(static_cast<std::int64_t>(std::time(nullptr)) +
                         static_cast<std::int64_t>(days) * 86400);
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            error = "cannot write " + temp;
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot rename " + temp + " to " + path;
        return false;
    }
    return true;
}

std::optional<std::string> signIndex(const std::string& keyPath, const std::string& index,
                                     const std::string& fileName, std::string& error) {
    std::ifstream in(keyPath, std::ios::binary);
    if (!in) {
        error = "cannot read the secret key file " + keyPath;
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MinisignSecretKey key;
    const KeyUnlocker unlock = [&keyPath](const std::uint8_t* salt, std::uint64_t opsLimit,
                                          std::uint64_t memLimit, std::uint8_t* stream,
                                          std::size_t size) {
        return unlockWithPassword(keyPath, salt, opsLimit, memLimit, stream, size);
    };
    switch (parseSecretKey(text, key, unlock)) {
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
    std::fill(text.begin(), text.end(), '\0');

    const std::string trustedComment =
        "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + fileName + "\thashed";
    std::string signature = signMessage(key, index, SignatureAlgorithm::Prehashed, trustedComment);
    // A key whose halves do not belong together would sign what no one can verify.
    const auto parsed = parseSignature(signature);
    if (!parsed || verifySignature(publicKeyOf(key), *parsed, index) != SignatureCheck::Valid) {
        error = keyPath + " does not make verifiable signatures";
        return std::nullopt;
    }
    return signature;
}

}  // namespace qw::index
