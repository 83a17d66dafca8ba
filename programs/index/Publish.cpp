#include "programs/index/Publish.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/Sha256.h"
#include "verify/Encoding.h"
#include "verify/MinisignSigner.h"
#include "verify/UtcTime.h"

namespace qw::index {

std::optional<std::string> fileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::unique_ptr<Sha256> hasher = createSha256();
    if (!in || !hasher) return std::nullopt;
    std::vector<char> buffer(256 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        hasher->update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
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
    switch (parseSecretKey(text, key)) {
        case SecretKeyLoad::Loaded:
            break;
        case SecretKeyLoad::Encrypted:
            error = keyPath +
                    " is protected by a password, which this tool cannot open; sign with "
                    "`minisign -S -m` instead, or use a key made with `minisign -G -W`";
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
