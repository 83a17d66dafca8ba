/*
 * Keeps one number in a small text file under a header line that must match exactly: loading gives
 * 0 for a missing file and nothing for an unreadable one, and saving rewrites the whole file.
 */
#include "verify/ReleaseState.h"

#include <string>

#include "base/Decimal.h"
#include "base/TextLineReader.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Files.h"

namespace qw {
namespace {

constexpr const char* kStateHeader = "QUELLWIND_STATE 1";
constexpr const char* kReleaseKey = "release ";

}  // namespace

std::optional<std::uint64_t> loadAcceptedRelease(FileSystem& files) {
    if (!files.attributes(kStateFile)) return 0;
    const auto text = readSmallFile(files, kStateFile, 4096);
    if (!text) return std::nullopt;
    TextLineReader lines(*text);
    if (lines.readLine() != kStateHeader) return std::nullopt;
    while (!lines.atEnd()) {
        const std::string line = lines.readLine();
        if (line.rfind(kReleaseKey, 0) != 0) continue;
        const std::string digits = line.substr(std::string(kReleaseKey).size());
        std::uint64_t value = 0;
        // The first release line decides; a bad number there ends the search.
        if (!parseDecimal64(digits, value)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool saveAcceptedRelease(FileSystem& files, std::uint64_t release) {
    // For 12 the file holds the header and "release 12"; other lines, which loading skips, are not
    // carried over.
    return writeReplacing(
        files, kStateFile,
        std::string(kStateHeader) + "\n" + kReleaseKey + std::to_string(release) + "\n");
}

}  // namespace qw
