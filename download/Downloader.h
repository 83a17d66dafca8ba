#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/KeptFile.h"
#include "platform/Sha256.h"

namespace qw {

// Modal result of a download. Mismatch: the whole file arrived but its SHA-256 was not
// the expected one; the target has been removed.
enum class DownloadResult { Ok, Cancel, Mismatch };

// What a delta update of a file needs: the file's block map, where it is published and
// what it hashes to, and the player's current version of the file, whose blocks the
// new one may reuse.
struct DeltaSource {
    std::string mapUrl;
    Sha256Digest mapSha256{};
    std::string basePath;
};

// One download: where from, where to, what the file must hash to, and what earlier
// downloads left that it may use instead of fetching bytes again.
struct DownloadOrder {
    std::string url;
    std::string targetPath;
    // When set, the file is hashed as its bytes are written (kept bytes included) and
    // kept only when it matches.
    std::optional<Sha256Digest> expected;
    // The most bytes the file may have; none: no limit. A length the server announces
    // beyond it is refused before the body, and a body that would run past it fails
    // at once: no byte past the limit is ever written.
    std::optional<std::uint64_t> sizeLimit;
    // The file is exactly sizeLimit bytes long (the size its signed listing gives): an
    // announced length or range total of any other value is refused before the body,
    // and kept bytes of another total are not used (so no broken download of another
    // total is kept either).
    bool exactSize = false;
    // A copy of the file kept from an earlier download: the request carries its
    // validators, and when the server answers that the file has not changed (304)
    // the copy's bytes make the file.
    std::optional<KeptFile> keptCopy;
    // The first bytes of an earlier download that broke off: the request asks for
    // the rest, and when the server sends exactly that (206) they make the start of
    // the file. Any other answer starts over.
    std::optional<KeptFile> keptPartial;
    // Where the bytes go when the transfer breaks off (connection lost, time-out,
    // body shorter than its length) after the server named the file's version and
    // length; "" deletes them, as a failed download always does.
    std::string partialSlot;
    // How often a transfer that breaks off mid-body (a lost connection, a body shorter
    // than its length; not a time-out) goes on at once from where it broke, under the
    // rules of a kept partial, before it ends as broken off.
    int resumesNow = 0;
    // Other URLs of the same file, in the order they are tried after the one before
    // fails with no connection, a time-out, a 5xx or 404 status, a broken body or a
    // file other than the one expected (size or hash). Kept bytes are offered to `url`
    // alone.
    std::vector<std::string> alternatives;
    // With an expected hash and an exact size: the transfer first makes the file from
    // the blocks of the current version that the map finds in it and the ranges it
    // lacks, fetched from `url`; whatever fails on that way, it fetches the file whole
    // as without. The current version is only read.
    std::optional<DeltaSource> delta;
};

// What a download tells back besides its result.
struct DownloadReport {
    enum class Source { Server, KeptCopy, Resumed };
    // Where the file's bytes came from: all from the server, all from keptCopy, or
    // keptPartial's followed by the server's.
    Source source = Source::Server;
    // The server's validators of the file written (or of the bytes kept).
    Validators validators;
    // The whole file's length when the server named it, else 0.
    std::uint64_t total = 0;
    // The transfer broke off and its bytes are in the order's partialSlot.
    bool partialKept = false;
    // A file made by a delta update: the bytes the current version gave. And the
    // bytes a delta update fetched (the map and the ranges' bodies), also when it fell
    // back to the whole file. Both 0 where none was tried.
    std::uint64_t reused = 0;
    std::uint64_t fetched = 0;
};

// Runs one download dialog modally: fetches the order's URL into its target path.
// Ok means the file has been written completely (and, when a hash is expected, its
// SHA-256 is that one); Cancel means failure or user abort, and the target is then
// absent or empty. The update pass downloads through this; the dialog's downloader
// (DialogDownloader.h) and the tests' fakes implement it.
class Downloader {
  public:
    virtual ~Downloader() = default;
    virtual DownloadResult download(const DownloadOrder& order, DownloadReport& report) = 0;

    // A pass begins: what the downloader grants each pass (the waits for busy
    // servers) starts anew.
    virtual void newPass() {}

    // Downloads may run ahead of their turn: up to this many at once, the one whose
    // turn it is counted; 1 or less: one at a time.
    virtual int jobs() const { return 1; }
    // The download of `order` may start now, in the background, to be taken by the
    // download() of the same order at its turn. It writes nothing but its target.
    virtual void startAhead(const DownloadOrder& /*order*/) {}
    // The download started ahead into `targetPath` is not wanted: stopped, its file
    // removed.
    virtual void dropAhead(const std::string& /*targetPath*/) {}
    // Whether a download into `targetPath` was started ahead and not yet taken.
    virtual bool heldAhead(const std::string& /*targetPath*/) { return false; }
    // Every download started ahead and not taken is dropped.
    virtual void dropAllAhead() {}

    // A download without anything kept, of at most `sizeLimit` bytes.
    DownloadResult download(const std::string& url, const std::string& targetPath,
                            const Sha256Digest* expected = nullptr,
                            std::optional<std::uint64_t> sizeLimit = std::nullopt) {
        DownloadOrder order;
        order.url = url;
        order.targetPath = targetPath;
        if (expected) order.expected = *expected;
        order.sizeLimit = sizeLimit;
        DownloadReport report;
        return download(order, report);
    }
};

}  // namespace qw
