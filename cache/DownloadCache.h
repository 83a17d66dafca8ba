#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/KeptFile.h"
#include "cache/CacheRecord.h"

namespace qw {

class FileSystem;

// Where Quellwind keeps downloads between starts, in the mod folder.
constexpr const char* kCacheFolder = ".quellwind/cache";

// The cache of downloads: the copy of each archive entry and of the index (with its
// signature) as last fetched, so the next start can ask the server whether it
// changed, and the first bytes of a download that broke off, so the next start can
// ask for the rest. Each kept file has a record
// beside it (CacheRecord.h) naming what it is and the server's validators.
//
// The cache never makes a download fail: a folder that cannot be made, read or
// written, or a record that does not agree with its data, reads as an empty cache.
// Records are written to a temporary name and moved over, after their data, so a
// crash leaves an entry whole or leaves data without a record, which the next prune
// removes.
class DownloadCache {
  public:
    explicit DownloadCache(FileSystem& files) : files_(files) {}

    // The copy of archive entry `localName` as last fetched from `url`; nothing when
    // there is none or it came from another URL.
    std::optional<KeptFile> archiveCopy(const std::string& localName, const std::string& url);
    // Moves the archive at `path`, fetched from `url`, in as the copy of `localName`,
    // in place of an earlier one. False when it was not moved (nothing to revalidate
    // it with, or the cache cannot take it): the file at `path` is then untouched.
    bool keepArchive(const std::string& localName, const std::string& url, const std::string& path,
                     const Validators& validators);
    // Forgets the copy of `localName` (one that did not make a good archive).
    void dropArchive(const std::string& localName);

    // The copy of the index or its signature, own file `name` of the mod folder, as
    // last fetched from `url`; nothing when there is none or it came from another URL.
    std::optional<KeptFile> indexCopy(const std::string& name, const std::string& url);
    // Moves own file `name`, fetched from `url`, in as its copy, in place of an
    // earlier one. False when it was not moved (nothing to revalidate it with, or the
    // cache cannot take it): the file is then untouched.
    bool keepIndex(const std::string& name, const std::string& url, const Validators& validators);
    void dropIndex(const std::string& name);

    // The first bytes of a download of `url` that broke off; nothing when there are
    // none.
    std::optional<KeptFile> partial(const std::string& url);
    // Where the bytes of a download of `url` go when it breaks off (the download
    // moves its file there); "" when the cache cannot take them.
    std::string partialSlot(const std::string& url);
    // Records the bytes moved to partialSlot(url) as a partial of a file of `total`
    // bytes. Without a validator a range request could depend on, or with nothing or
    // everything there, they are dropped instead; false then.
    bool recordPartial(const std::string& url, const Validators& validators, std::uint64_t total);
    void dropPartial(const std::string& url);

    // At the end of a pass that read the index: keeps the index's own copies, removes
    // the copies of archives whose local name is not in `archiveNames`, the partials of URLs not in
    // `urls`, and every other file of the folder that belongs to no whole entry. Where `sizes`
    // gives the size a local name's or URL's file must have (the index lists its hash),
    // a copy or partial of another total goes too: it can never make that file.
    void prune(const std::set<std::string>& archiveNames, const std::set<std::string>& urls,
               const std::map<std::string, std::uint64_t>& sizes = {});
    // The keys of the kept files: the local names of the archive copies and the URLs of
    // the partials (and the index's own file names). A pass over a large index gathers what prune
    // needs of those only.
    std::set<std::string> keys();

  private:
    struct CacheRecordFile;
    // Each readable record among `names` (the folder's files) with its data's name.
    void eachRecord(const std::vector<std::string>& names,
                    const std::function<void(const CacheRecordFile&)>& visit);
    bool ensureFolder();
    std::optional<KeptFile> lookup(CacheRecord::Kind kind, const std::string& key,
                                   const std::string& url);
    bool keepCopy(CacheRecord::Kind kind, const std::string& key, const std::string& url,
                  const std::string& path, const Validators& validators);
    void drop(const std::string& dataPath);

    FileSystem& files_;
    bool folderReady_ = false;
};

}  // namespace qw
