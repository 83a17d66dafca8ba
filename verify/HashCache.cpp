/*
 * Saves hashing files again whose size and modification time have not changed. A pass begins with
 * load(), which fills loaded_ from the cache file; hashOf() answers from it or reads the file, and
 * remember() takes a digest the caller already has. Both put their entries into used_, and save(),
 * called last, writes used_ alone. A cache that is missing or not understood therefore costs time,
 * as every file asked for is hashed anew.
 */
#include "verify/HashCache.h"

#include <vector>

#include "base/Decimal.h"
#include "base/Encoding.h"
#include "base/TextLineReader.h"
#include "base/Trace.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Files.h"

namespace qw {
namespace {

constexpr const char* kCacheHeader = "QUELLWIND_HASHES 1";
// Far above what 10,000 entries take (about 1.1 MB); a larger file is not ours.
constexpr std::size_t kCacheLimit = 64 * 1024 * 1024;
constexpr std::size_t kHashChunk = 256 * 1024;

// "<64 hex> <size> <modified> <name>", the name being the rest of the line.
bool parseLine(const std::string& line, std::string& name, std::uint64_t& size,
               std::uint64_t& modified, Sha256Digest& digest) {
    // 64 hex digits, the blank and at least one more character make 66. With size 1500 and time
    // 1700000000, the blanks found below are at 69 and 80 and the name starts at 81, so a name may
    // contain blanks itself. The outputs may be partly filled when the result is false.
    if (line.size() < 66 || line[64] != ' ') return false;
    if (!fromLowerHex(line.substr(0, 64), digest.data(), digest.size())) return false;
    const std::size_t sizeEnd = line.find(' ', 65);
    if (sizeEnd == std::string::npos) return false;
    const std::size_t timeEnd = line.find(' ', sizeEnd + 1);
    if (timeEnd == std::string::npos) return false;
    name = line.substr(timeEnd + 1);
    return !name.empty() && parseDecimal64(line.substr(65, sizeEnd - 65), size) &&
           parseDecimal64(line.substr(sizeEnd + 1, timeEnd - sizeEnd - 1), modified);
}

}  // namespace

std::optional<Sha256Digest> hashFileContent(File& file) {
    std::unique_ptr<Sha256> hasher = createSha256();
    if (!hasher) return std::nullopt;
    // Memory use stays at one chunk, however large the file is.
    std::vector<char> buffer(kHashChunk);
    for (;;) {
        const std::size_t got = file.read(buffer.data(), buffer.size());
        if (got == 0) break;
        hasher->update(buffer.data(), got);
    }
    return hasher->finish();
}

void HashCache::load() {
    // Only loaded_ is reset; used_ and changed_ keep what they have. When a name is listed twice,
    // the later line wins.
    loaded_.clear();
    const auto text = readSmallFile(files_, kHashCacheFile, kCacheLimit);
    if (!text) return;
    TextLineReader lines(*text);
    if (lines.readLine() != kCacheHeader) return;
    while (!lines.atEnd()) {
        std::string name;
        Entry entry;
        if (parseLine(lines.readLine(), name, entry.size, entry.modified, entry.digest))
            loaded_[name] = entry;
    }
}

std::optional<Sha256Digest> HashCache::hashOf(const std::string& name, File& file,
                                              const FileStatus& status) {
    try {
        Entry entry;
        entry.size = status.length;
        entry.modified = status.modificationTime;
        // Only loaded_ is searched, not the entries made during this pass. `status` has to
        // describe the file as it is open now, since it alone decides whether the old digest still
        // holds.
        const auto known = loaded_.find(name);
        if (known != loaded_.end() && known->second.size == entry.size &&
            known->second.modified == entry.modified) {
            // Without this copy save() would drop an entry that is still good.
            used_[name] = known->second;
            return known->second.digest;
        }
        // The caller may have read from the file already, and hashFileContent() starts at the
        // current position.
        file.seek(0, SeekFrom::Begin);
        const auto digest = hashFileContent(file);
        if (!digest) return std::nullopt;
        ++filesHashed_;
        entry.digest = *digest;
        used_[name] = entry;
        changed_ = true;
        return digest;
    } catch (const FileError& error) {
        QW_TRACE("Failed to hash %s: %s\n", name.c_str(), error.what());
        return std::nullopt;
    }
}

// The digest is taken as given and not checked against the content. When the file cannot be opened
// or looked at, no entry is made.
void HashCache::remember(const std::string& name, const Sha256Digest& digest) {
    OpenedFile opened = files_.open(name, FileOpenOptions::readExclusive());
    if (!opened) return;
    try {
        const FileStatus status = opened.file->status();
        Entry entry;
        entry.size = status.length;
        entry.modified = status.modificationTime;
        entry.digest = digest;
        used_[name] = entry;
        changed_ = true;
    } catch (const FileError& error) {
        QW_TRACE("Failed to look at %s: %s\n", name.c_str(), error.what());
    }
}

// While changed_ is false, every entry in used_ is a copy from loaded_, so equal counts mean equal
// contents. With three entries loaded and three found again nothing is written; with two found,
// the file is rewritten with those two.
bool HashCache::save() {
    // Entries of names this pass never looked at are dropped, so the file follows the
    // index instead of growing with every name it ever listed.
    if (!changed_ && used_.size() == loaded_.size()) return true;
    std::string text = std::string(kCacheHeader) + "\n";
    for (const auto& [name, entry] : used_) {
        text += toHex(entry.digest.data(), entry.digest.size()) + " " + std::to_string(entry.size) +
                " " + std::to_string(entry.modified) + " " + name + "\n";
    }
    return writeReplacing(files_, kHashCacheFile, text);
}

}  // namespace qw
