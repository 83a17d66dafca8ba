/*
 * Builds the index text of a release and brings it, signed or not, to standard output or to a
 * file. releaseIndex makes the text, and publishIndex signs it and passes signature and index to
 * writeWholeFile, which renames a finished temporary over the target. The smaller functions check
 * or supply what goes in: a file's hash, a base URL, the release number, the expiry. No state is
 * kept between calls, and failures come back as nothing, false or an exit status.
 */
#include "programs/index/Publish.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "base/Decimal.h"
#include "base/FileError.h"
#include "base/UtcTime.h"
#include "index/IndexWriter.h"
#include "index/ReleaseNames.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "programs/index/Signing.h"
#include "verify/HashCache.h"
#include "verify/MinisignSigner.h"

namespace qw::index {

std::string releaseIndex(std::vector<ReleaseFile> files, const std::string& baseUrl,
                         Manifest manifest) {
    // The order follows the path part by part, not the joined text: a/b comes before a-b/c,
    // because "a" is less than "a-b", though '-' is less than '/'.
    std::sort(files.begin(), files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.parts < b.parts; });
    const std::string base = baseUrl.empty() || baseUrl.back() == '/' ? baseUrl : baseUrl + '/';
    std::vector<IndexEntry> entries;
    // Both tables are rebuilt from `files`, so entries the caller's manifest brought along do not
    // reach the index.
    manifest.hashes.clear();
    manifest.blockMaps.clear();
    for (const ReleaseFile& file : files) {
        IndexEntry entry{releaseFileUrl(base, file.parts), localNameOf(file.parts),
                         std::to_string(file.size)};
        // The local name is the key that ties hash and block map to the entry. It has to be used
        // before the move below takes it away.
        manifest.hashes[entry.localName] = file.sha256;
        if (file.blockMap) manifest.blockMaps[entry.localName] = *file.blockMap;
        entries.push_back(std::move(entry));
    }
    return indexText(entries, manifest);
}

std::optional<Sha256Digest> fileSha256(const std::string& path) {
    OpenedFile opened = systemFileSystem().open(path, FileOpenOptions::readShared());
    if (!opened) return std::nullopt;
    try {
        return hashFileContent(*opened.file);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

bool isUsableBaseUrl(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    // Read as unsigned, the bytes of UTF-8 text are 0x80 and above and pass. As signed characters
    // they would be negative and count as control characters.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string printable(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            // An escape such as \x1B needs four characters and the terminator, which the eight
            // bytes hold.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

std::uint64_t releaseNumberNow() {
    // 2026-12-17T04:15:00Z gives 20261217041500.
    std::string digits;
    // Fourteen digits remain, which fit in 64 bits, so the result of the parse is not looked at.
    for (char c : formatUtcTime(static_cast<std::int64_t>(std::time(nullptr))))
        if (c >= '0' && c <= '9') digits += c;
    std::uint64_t value = 0;
    parseDecimal64(digits, value);
    return value;
}

std::int64_t expiryAfterDays(std::uint64_t days) {
    // Widened before the multiplication: 36500 days are 3153600000 seconds, more than a signed
    // 32-bit number holds.
    return static_cast<std::int64_t>(std::time(nullptr)) + static_cast<std::int64_t>(days) * 86400;
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may reach the disk only at the close, so the stream is tested after it; a
        // full disk can show up here first.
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

int publishIndex(const std::string& index, std::int64_t expires, const std::string& output,
                 const std::vector<MinisignSecretKey>& signers, std::uint64_t keysVersion) {
    std::string problem;
    if (output.empty()) {
        std::fwrite(index.data(), 1, index.size(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::cerr << "quellwind-index: cannot write the index to standard output\n";
            return 2;
        }
    } else {
        std::optional<std::string> signature;
        if (!signers.empty()) {
            // The signature names the file without its folder: out/index.txt is signed as
            // index.txt.
            signature = signWithAll(
                signers, index,
                trustedCommentFor(std::filesystem::path(output).filename().string(), keysVersion));
        }
        // The signature first: an index beside an old signature would be refused by every
        // signed program, an old index beside a new signature as well, but never taken.
        if ((signature && !writeWholeFile(output + ".minisig", *signature, problem)) ||
            !writeWholeFile(output, index, problem)) {
            std::cerr << "quellwind-index: " << problem << "\n";
            return 2;
        }
    }
    // On standard error, which leaves standard output to the index.
    std::cerr << "quellwind-index: the index expires on " << formatUtcTime(expires).substr(0, 10)
              << " (UTC); publish a new one before then\n";
    return 0;
}

}  // namespace qw::index
