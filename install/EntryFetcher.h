#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "index/Manifest.h"
#include "install/EntryHandler.h"
#include "transfer/Downloader.h"

namespace qw {

class AheadTransfers;
class DownloadCache;
class FileSystem;
class PassNames;
struct IndexEntry;

// One attempt at bringing an entry: brought, failed, queued (its own report tells
// later), or spoilt by bytes the cache kept.
struct EntryAttempt {
    enum class Kind { Brought, Failed, Queued, KeptBytesSpoilt };
    Kind kind = Kind::Brought;
    EntryFailure failure;
};

// What brings an entry's new version under its temporary name, the same whether it is
// then put in place or staged: its plan (mirrors, block map, what the cache kept), the
// download, the cache's records of it, and the folders the name needs.
class EntryFetcher {
  public:
    // Tells the player a file that was refused (a download that does not match its hash).
    using ShowError = std::function<void(const std::string& text)>;

    // `cache`: none, every entry is fetched whole. `names` outlives the fetcher.
    EntryFetcher(FileSystem& files, Downloader& downloader, DownloadCache* cache, PassNames& names,
                 ShowError showError);

    // The index's mirrors: each download may also come from them, in their order.
    void setMirrors(std::vector<Manifest::Mirror> mirrors) { mirrors_ = std::move(mirrors); }
    // The index's block maps by local name, and the URL of the index they were listed
    // in: an entry with a map and a listed hash is first brought by a delta update.
    void setBlockMaps(std::map<std::string, Manifest::BlockMapRef> maps, std::string indexUrl) {
        blockMaps_ = std::move(maps);
        indexUrl_ = std::move(indexUrl);
    }

    // What a download ended with: Ok, the file is whole under its temporary name;
    // Failed, why in `failure`; KeptBytesSpoilt, bytes the cache kept did not make the
    // listed file (gone bad, or a server that changed the file without changing its
    // validators): the entry is fetched again from the server alone.
    struct Fetched {
        enum class Kind { Ok, Failed, KeptBytesSpoilt };
        Kind kind = Kind::Ok;
        EntryFailure failure;
        DownloadReport report;

        // What the attempt ends with when the download did not end Ok.
        EntryAttempt stopped() const {
            return {kind == Kind::KeptBytesSpoilt ? EntryAttempt::Kind::KeptBytesSpoilt
                                                  : EntryAttempt::Kind::Failed,
                    failure};
        }
    };
    // Downloads the entry into its temporary name (its download started ahead, or a new
    // one), with what the cache kept where `reuse` allows, and keeps the cache's records
    // of it.
    Fetched fetch(const IndexEntry& entry, const std::string& localSize,
                  const Sha256Digest* expected, bool reuse);
    // Starts the entry's download in the background; `first`: ahead of those queued.
    void startAhead(AheadTransfers& ahead, const IndexEntry& entry, const std::string& localSize,
                    const Sha256Digest* expected, bool first);
    // Forgets what the cache kept of the entry: it spoilt the last attempt.
    void dropKept(const IndexEntry& entry);

    // Makes the folders of `localName` that the player's mod folder lacks.
    void createMissingFolders(const std::string& localName);

    FileSystem& files() { return files_; }
    DownloadCache* cache() { return cache_; }
    PassNames& names() { return names_; }
    AheadTransfers* ahead() { return downloader_.ahead(); }

  private:
    // The download of the entry into its temporary name; nothing when the entry cannot
    // be fetched as listed.
    std::optional<FetchPlan> planFor(const IndexEntry& entry, const std::string& localSize,
                                     const Sha256Digest* expected, bool reuse);

    FileSystem& files_;
    Downloader& downloader_;
    DownloadCache* cache_;
    PassNames& names_;
    ShowError showError_;
    std::vector<Manifest::Mirror> mirrors_;
    std::map<std::string, Manifest::BlockMapRef> blockMaps_;
    std::string indexUrl_;
};

// Runs `attempt` with what the cache kept and, where kept bytes spoilt it, once more
// from the server alone (the cache must not fail an entry); tells `done` unless the
// entry was queued.
void attemptWithKeptBytes(EntryFetcher& fetcher, const IndexEntry& entry,
                          const std::function<EntryAttempt(bool reuse)>& attempt,
                          const EntryHandler::Done& done);

}  // namespace qw
