/*
 * Keeps downloaded files in one folder, each as a data file with a text record beside it, both
 * named by a hash of kind and key. Whole copies of archives and index files share one path in and
 * one path out; partial downloads are moved in by the caller between asking for a slot and
 * recording it. A lookup trusts nothing but a record that matches the request and the length of
 * its data. Pruning lists the folder, works out which pairs are still wanted and removes the
 * remaining files. Failed file operations mostly end as an empty result or false.
 */
#include "cache/DownloadCache.h"

#include <cstdio>
#include <vector>

#include "base/AsciiText.h"
#include "base/Trace.h"
#include "cache/CacheRecord.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Files.h"

namespace qw {
namespace {

constexpr std::size_t kRecordLimit = 16 * 1024;
constexpr const char* kRecordSuffix = ".meta";
// A leftover temporary record ends in ".meta.tmp", so eachRecord passes over it and prune removes
// it.
constexpr const char* kTempSuffix = ".tmp";

// A name of its own per entry, from its kind and key (FNV-1a, 64 bits); the record
// names the key, so two keys of one name only cost each other their entry.
std::string dataName(CacheRecord::Kind kind, const std::string& key) {
    // The kind is hashed along with the key, and its first letter starts the name. An archive and
    // an index file of the same key therefore get separate files, such as "a-" and "i-" with 16
    // hex digits each.
    const char* prefix = kind == CacheRecord::Kind::Archive   ? "archive\n"
                         : kind == CacheRecord::Kind::Partial ? "partial\n"
                                                              : "index\n";
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : std::string(prefix) + key) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%c-%016llx", prefix[0],
                  static_cast<unsigned long long>(hash));
    return text;
}

std::string inFolder(const std::string& name) { return std::string(kCacheFolder) + "/" + name; }

// Removes `path`; true when it is gone (or was never there).
bool removeFile(FileSystem& files, const std::string& path) {
    try {
        files.remove(path);
        return true;
    } catch (const FileError&) {
        // A removal that threw still counts as done when nothing is found at the path any more.
        return !files.attributes(path).has_value();
    }
}

std::optional<std::uint64_t> fileLength(FileSystem& files, const std::string& path) {
    OpenedFile opened = files.open(path, FileOpenOptions::readShared());
    if (!opened) return std::nullopt;
    try {
        return opened.file->length();
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// Writes `text` to `path` and syncs it; the file is removed again when that fails.
bool writeFile(FileSystem& files, const std::string& path, const std::string& text) {
    OpenedFile opened = files.open(path, FileOpenOptions::createExclusive());
    if (!opened) return false;
    try {
        opened.file->write(text.data(), text.size());
        opened.file->sync();
        opened.file->close();
        return true;
    } catch (const FileError& error) {
        QW_TRACE("Failed to write %s: %s\n", path.c_str(), error.what());
    }
    // The file is let go before the removal, because some platforms refuse to delete a file that
    // is still open.
    opened.file.reset();
    removeFile(files, path);
    return false;
}

}  // namespace

bool DownloadCache::ensureFolder() {
    // Once there, taken to stay for the pass: a folder that goes all the same only
    // makes later writes fail, which the cache takes as it takes every failure.
    if (folderReady_) return true;
    // Both fail quietly when the folder exists; what counts is a folder there now.
    files_.createFolder(kOwnFolder);
    files_.createFolder(kCacheFolder);
    const std::optional<std::uint32_t> attributes = files_.attributes(kCacheFolder);
    // A plain file of that name does not count as the folder. After a failure the flag stays
    // false, so the next call tries again.
    folderReady_ = attributes && (*attributes & kAttrDirectory) != 0;
    return folderReady_;
}

// The one way out of the cache for all three kinds. Kind, key and URL are compared with the record
// because the file name is only a hash and the URL is not part of it for archives and index files.
// A mismatch just gives nothing; no file is removed here.
std::optional<KeptFile> DownloadCache::lookup(CacheRecord::Kind kind, const std::string& key,
                                              const std::string& url) {
    const std::string dataPath = inFolder(dataName(kind, key));
    const std::optional<std::string> text =
        readSmallFile(files_, dataPath + kRecordSuffix, kRecordLimit);
    if (!text) return std::nullopt;
    const std::optional<CacheRecord> record = parseCacheRecord(*text);
    if (!record || record->kind != kind || record->key != key || record->url != url)
        return std::nullopt;
    const bool copy = kind != CacheRecord::Kind::Partial;
    // A copy has to be whole, a partial has to hold at least one byte. With 400 of 1000 bytes, a
    // partial passes and an archive copy does not.
    if (copy ? record->length != record->total : record->length == 0) return std::nullopt;
    // Data that is not what its record says was changed behind the record's back, or
    // a crash came between the two.
    const std::optional<std::uint64_t> length = fileLength(files_, dataPath);
    if (!length || *length != record->length) return std::nullopt;
    KeptFile kept;
    kept.dataPath = dataPath;
    kept.length = record->length;
    kept.total = record->total;
    kept.validators = record->validators;
    return kept;
}

void DownloadCache::drop(const std::string& dataPath) {
    // The record first: data without a record is never used.
    if (removeFile(files_, dataPath + kRecordSuffix)) removeFile(files_, dataPath);
}

std::optional<KeptFile> DownloadCache::archiveCopy(const std::string& localName,
                                                   const std::string& url) {
    return lookup(CacheRecord::Kind::Archive, localName, url);
}

bool DownloadCache::keepArchive(const std::string& localName, const std::string& url,
                                const std::string& path, const Validators& validators) {
    return keepCopy(CacheRecord::Kind::Archive, localName, url, path, validators);
}

void DownloadCache::dropArchive(const std::string& localName) {
    drop(inFolder(dataName(CacheRecord::Kind::Archive, localName)));
}

std::optional<KeptFile> DownloadCache::indexCopy(const std::string& name, const std::string& url) {
    return lookup(CacheRecord::Kind::Index, name, url);
}

bool DownloadCache::keepIndex(const std::string& name, const std::string& url,
                              const Validators& validators) {
    // The name serves twice: as the key of the entry and as the path of the file to move in.
    return keepCopy(CacheRecord::Kind::Index, name, url, name, validators);
}

void DownloadCache::dropIndex(const std::string& name) {
    drop(inFolder(dataName(CacheRecord::Kind::Index, name)));
}

// The order of the steps keeps an old record from ever standing beside new data. The new record is
// first written under a temporary name, then the old record goes, then the data is synced and
// moved in, and last the new record gets its real name. A crash in between leaves data that no
// record names, which lookup does not use.
bool DownloadCache::keepCopy(CacheRecord::Kind kind, const std::string& key, const std::string& url,
                             const std::string& path, const Validators& validators) {
    if (validators.empty() || !ensureFolder()) return false;
    const std::optional<std::uint64_t> length = fileLength(files_, path);
    if (!length) return false;
    const std::string dataPath = inFolder(dataName(kind, key));
    CacheRecord record;
    record.kind = kind;
    record.key = key;
    record.url = url;
    record.validators = validators;
    // Both are the file's present length, which marks the entry as whole for lookup.
    record.length = record.total = *length;
    const std::string recordPath = dataPath + kRecordSuffix;
    const std::string temp = recordPath + kTempSuffix;
    if (!writeFile(files_, temp, formatCacheRecord(record))) return false;
    // If the old record will not go, nothing has been moved yet and the earlier entry is still
    // complete, so only the temporary file is cleaned up.
    if (!removeFile(files_, recordPath)) {
        removeFile(files_, temp);
        return false;
    }
    try {
        // The data on the disk before a record can name it.
        syncFile(files_, path);
        files_.replace(path, dataPath);
    } catch (const FileError& error) {
        QW_TRACE("Failed to keep %s in the cache: %s\n", path.c_str(), error.what());
        // The earlier record is already gone at this point, so a failed move also costs the
        // earlier copy.
        removeFile(files_, temp);
        return false;
    }
    try {
        files_.replace(temp, recordPath);
    } catch (const FileError& error) {
        // The data has no record now; the next prune removes it.
        QW_TRACE("Failed to write the cache record %s: %s\n", recordPath.c_str(), error.what());
        removeFile(files_, temp);
    }
    files_.flushFolder(kCacheFolder);
    // True even if the record could not be put in place: the file has left its old path, and false
    // would tell the caller that it is still there.
    return true;
}

std::optional<KeptFile> DownloadCache::partial(const std::string& url) {
    return lookup(CacheRecord::Kind::Partial, url, url);
}

std::string DownloadCache::partialSlot(const std::string& url) {
    if (!ensureFolder()) return std::string();
    // The name depends on the URL alone, so recordPartial and a later lookup find the same file
    // without being told the path.
    return inFolder(dataName(CacheRecord::Kind::Partial, url));
}

bool DownloadCache::recordPartial(const std::string& url, const Validators& validators,
                                  std::uint64_t total) {
    const std::string dataPath = inFolder(dataName(CacheRecord::Kind::Partial, url));
    const std::optional<std::uint64_t> length = fileLength(files_, dataPath);
    // For a total of 1000, lengths 1 to 999 are recorded; 0, 1000 and more are dropped. A missing
    // data file ends here as well.
    if (validators.forRange().empty() || !length || *length == 0 || *length >= total) {
        drop(dataPath);
        return false;
    }
    CacheRecord record;
    record.kind = CacheRecord::Kind::Partial;
    record.key = url;
    record.url = url;
    record.validators = validators;
    record.length = *length;
    record.total = total;
    // Written under a temporary name, then moved over.
    if (!writeReplacing(files_, dataPath + kRecordSuffix, formatCacheRecord(record))) {
        // Bytes without a record could not be resumed, so they go too.
        drop(dataPath);
        return false;
    }
    return true;
}

void DownloadCache::dropPartial(const std::string& url) {
    drop(inFolder(dataName(CacheRecord::Kind::Partial, url)));
}

// Holds references to variables of one round of eachRecord's loop. A visitor must copy what it
// wants to keep after it returns.
struct DownloadCache::CacheRecordFile {
    const std::string& name;
    const std::string& data;
    const CacheRecord& record;
};

void DownloadCache::eachRecord(const std::vector<std::string>& names,
                               const std::function<void(const CacheRecordFile&)>& visit) {
    for (const std::string& name : names) {
        if (!endsWith(name, kRecordSuffix)) continue;
        // The record's name without its suffix is the data's name. Whether such a file exists is
        // left to the visitor.
        const std::string data = name.substr(0, name.size() - std::string(kRecordSuffix).size());
        const std::optional<std::string> text = readSmallFile(files_, inFolder(name), kRecordLimit);
        const std::optional<CacheRecord> record = text ? parseCacheRecord(*text) : std::nullopt;
        if (record) visit(CacheRecordFile{name, data, *record});
    }
}

// Reads the records only, without checking their data, and puts the keys of all kinds into one
// set. A folder that cannot be listed gives an empty set.
std::set<std::string> DownloadCache::keys() {
    std::set<std::string> found;
    const std::optional<std::vector<std::string>> names = files_.listFiles(kCacheFolder);
    if (names)
        eachRecord(*names,
                   [&found](const CacheRecordFile& file) { found.insert(file.record.key); });
    return found;
}

// Works in two steps over a single listing: the first gathers the names to keep, the second
// removes the others. Unreadable records, data without a record and leftover temporary files need
// no case of their own, since nothing puts them among the kept names.
void DownloadCache::prune(const std::set<std::string>& archiveNames,
                          const std::set<std::string>& urls,
                          const std::map<std::string, std::uint64_t>& sizes) {
    const std::optional<std::vector<std::string>> names = files_.listFiles(kCacheFolder);
    if (!names) return;
    const std::set<std::string> present(names->begin(), names->end());
    std::set<std::string> kept;
    eachRecord(*names, [&](const CacheRecordFile& file) {
        const CacheRecord& record = file.record;
        const auto size = sizes.find(record.key);
        bool wanted = true;  // the index's copies: whatever the index lists, they stay
        if (record.kind != CacheRecord::Kind::Index) {
            const bool archive = record.kind == CacheRecord::Kind::Archive;
            // A key with no entry in the sizes may have whatever total it has. With a listed size
            // of 5000, a record whose total is 4000 is not wanted.
            wanted = (archive ? archiveNames.count(record.key) > 0 : urls.count(record.key) > 0) &&
                     (size == sizes.end() || size->second == record.total);
        }
        // A record lying under another name than its kind and key give would not be found by
        // lookup, so it is not kept, nor is one whose data is missing.
        if (wanted && file.data == dataName(record.kind, record.key) &&
            present.count(file.data) > 0) {
            kept.insert(file.name);
            kept.insert(file.data);
        }
    });
    for (const std::string& name : *names) {
        // A file that will not go is only traced; it stays in the folder for a later prune to try
        // again.
        if (kept.count(name) == 0 && !removeFile(files_, inFolder(name)))
            QW_TRACE("Failed to remove %s from the cache\n", name.c_str());
    }
}

}  // namespace qw
