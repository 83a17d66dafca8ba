#pragma once

#include <optional>
#include <string>

#include "transfer/Downloader.h"

namespace qw {

struct UpdateServices;

// The index and, in a signed build, its signature as one start fetched them into the
// mod folder. Both are asked for against the copies the cache kept of them (a 304
// makes the file from the copy), and leave the mod folder at the end of the pass
// into the cache, so the next start with nothing changed receives no body for them.
// Only bytes are reused: whatever reads the files checks them as it checks a fresh
// download.
class IndexDownload {
  public:
    IndexDownload(UpdateServices& services, std::string url, bool signedBuild);

    // Downloads the index and, in a signed build and only after the index arrived,
    // its signature; with `reuse`, against the cache's copies.
    void fetch(bool reuse);
    bool indexDownloaded() const { return index_.ok; }
    // The URL the index is fetched from.
    const std::string& url() const { return index_.url; }
    // The signature's text, or nothing when it could not be downloaded or read.
    const std::optional<std::string>& signature() const { return signature_; }
    // Bytes of the index or signature came from the cache's copies.
    bool usedKeptBytes() const;
    // Forgets the cache's copies (kept bytes that did not make a good index).
    void dropCopies();

    // Takes the index (or the signature) out of the mod folder: into the cache when
    // `keep` (the pass took it) and the server named its version, else deleted.
    void retireIndex(bool keep) { retire(index_, keep); }
    void retireSignature(bool keep) { retire(signatureFile_, keep); }

  private:
    struct OwnFile {
        std::string url;
        const char* name;
        std::uint64_t limit;
        bool ok = false;
        DownloadReport report;
        std::optional<KeptFile> kept;
        FetchPlan plan;
    };

    // What the download of `file` asks for, with its kept copy where `reuse` allows.
    void plan(OwnFile& file, bool reuse);
    void download(OwnFile& file);
    void retire(OwnFile& file, bool keep);

    UpdateServices& services_;
    const bool signedBuild_;
    OwnFile index_;
    OwnFile signatureFile_;
    std::optional<std::string> signature_;
};

}  // namespace qw
