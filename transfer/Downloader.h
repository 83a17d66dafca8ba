#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/KeptFile.h"
#include "platform/Sha256.h"
#include "transfer/FetchPlan.h"

namespace qw {

class AheadTransfers;

// Modal result of a download. Mismatch: the whole file arrived but its SHA-256 was not
// the expected one; the target has been removed.
enum class DownloadResult { Ok, Cancel, Mismatch };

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
    // The last answer came as a stream of a connection shared with the other
    // transfers to its server (HTTP/2).
    bool multiplexed = false;
};

// Runs one download dialog modally: fetches the plan's URL into its target path. Ok
// means the file has been written completely (and, when a hash is expected, its
// SHA-256 is that one); Cancel means failure or user abort, and the target is then
// absent or empty. The update pass downloads through this; the dialog's downloader
// (dialog/DialogDownloader.h) and the tests' fakes implement it.
class Downloader {
  public:
    virtual ~Downloader() = default;
    virtual DownloadResult download(const FetchPlan& plan, DownloadReport& report) = 0;

    // A pass begins: what the downloader grants each pass (the waits for busy
    // servers) starts anew.
    virtual void newPass() {}

    // Where downloads are started before their turn, to be taken by the download() of
    // the same plan at its turn; none when they go one at a time.
    virtual AheadTransfers* ahead() { return nullptr; }

    // A download without anything kept, of at most `sizeLimit` bytes.
    DownloadResult download(const std::string& url, const std::string& targetPath,
                            const Sha256Digest* expected = nullptr,
                            std::optional<std::uint64_t> sizeLimit = std::nullopt) {
        FetchPlan plan;
        plan.url = url;
        plan.targetPath = targetPath;
        if (expected) plan.expected = *expected;
        plan.sizeLimit = sizeLimit;
        DownloadReport report;
        return download(plan, report);
    }
};

}  // namespace qw
