#pragma once

#include <functional>
#include <memory>
#include <string>

#include "install/EntryFetcher.h"
#include "install/EntryHandler.h"

namespace qw {

class BackgroundPlacer;

// Brings out-of-date entries up to date in their places, one at a time in the order
// given: make the folders of its local name that are missing, download under its
// temporary name (PassNames.h: no name the index lists), then either put the download
// in the current version's place (FilePlacement.h: the old version is deleted only once
// the new one has the name), or unpack the archive and remove it. The local name must
// have passed the safe-name rule. Rename and delete failures are swallowed; nothing is
// shown.
//
// A plain file is put in place on a thread of its own while the next entry downloads
// (BackgroundPlacer.h); an archive waits for the files before it to be in place.
class EntryInstaller : public EntryHandler {
  public:
    // `fetcher` outlives the installer.
    explicit EntryInstaller(EntryFetcher& fetcher);
    ~EntryInstaller() override;

    bool writesInPlace() const override { return true; }
    // With `expected` given, the download is checked against that SHA-256 as it
    // arrives; a file that does not match is removed before it is put in place or
    // unpacked, the current file stays, and the player is told. Not brought: the
    // download failed or was cancelled, a plain file's new version could not take its
    // name, or an archive could not be opened or one of its items failed.
    void bring(const IndexEntry& entry, const std::string& localSize, const Sha256Digest* expected,
               Done done) override;
    void current(const IndexEntry&) override {}
    void startAhead(AheadTransfers& ahead, const IndexEntry& entry, const std::string& localSize,
                    const Sha256Digest* expected) override;
    bool pending(const std::string& localName) override;
    void settle(const std::string& localName) override;
    void finish() override;

  private:
    EntryAttempt attempt(const IndexEntry& entry, const std::string& localSize,
                         const Sha256Digest* expected, bool reuse, const Done& done);

    EntryFetcher& fetcher_;
    std::unique_ptr<BackgroundPlacer> placer_;
};

}  // namespace qw
