#include "install/EntryFetcher.h"

#include <cstdint>
#include <optional>

#include "base/LocalNames.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "index/IndexReader.h"
#include "install/DeltaBase.h"
#include "install/PassNames.h"
#include "platform/Files.h"
#include "transfer/AheadTransfers.h"

namespace qw {

EntryFetcher::EntryFetcher(FileSystem& files, Downloader& downloader, DownloadCache* cache,
                           PassNames& names, ShowError showError)
    : files_(files),
      downloader_(downloader),
      cache_(cache),
      names_(names),
      showError_(std::move(showError)) {}

// A release may bring files in folders the player does not have yet: the folders of
// the local name are made one level at a time below the working folder (the name is
// relative and was checked before the entry came here). A level that cannot be made
// ends the walk; the download then cannot create its target and reports it as usual.
void EntryFetcher::createMissingFolders(const std::string& localName) {
    for (std::size_t end = 1; end < localName.size(); ++end) {
        if (!isPathSeparator(localName[end]) || isPathSeparator(localName[end - 1])) continue;
        const std::string folder = localName.substr(0, end);
        const std::optional<std::uint32_t> attributes = files_.attributes(folder);
        if (attributes && (*attributes & kAttrDirectory)) continue;
        if (attributes || !files_.createFolder(folder)) {
            QW_TRACE("Cannot create the folder %s for %s\n", folder.c_str(), localName.c_str());
            return;
        }
    }
}

std::optional<FetchPlan> EntryFetcher::planFor(const IndexEntry& entry,
                                               const std::string& localSize,
                                               const Sha256Digest* expected, bool reuse) {
    const bool archive = isArchive(entry.localName);
    FetchPlan plan;
    plan.url = entry.url;
    plan.targetPath = names_.temp(entry.localName);
    // A connection lost mid-file goes on at once rather than at the next start.
    plan.resumesNow = 2;
    plan.alternatives = mirrorUrls(mirrors_, entry.url);
    if (expected) {
        // A listed hash holds for the listed size alone: no other length is taken in.
        const std::optional<std::uint64_t> size = listedSize(entry);
        if (!size) {
            QW_TRACE("The listed size of %s is no number\n", entry.localName.c_str());
            return std::nullopt;
        }
        plan.expected = *expected;
        plan.sizeLimit = *size;
        plan.exactSize = true;
        const auto map = blockMaps_.find(entry.localName);
        if (reuse && map != blockMaps_.end())
            plan.delta = deltaSourceFor(files_, cache_, entry, archive, localSize, *expected,
                                        map->second, indexUrl_);
    }
    // What the cache kept of the file where `reuse` allows: the copy of an archive to
    // revalidate, the bytes of a download that broke off to resume. A broken download
    // leaves its bytes to the cache either way.
    if (cache_) {
        if (reuse) {
            if (archive) plan.keptCopy = cache_->archiveCopy(entry.localName, entry.url);
            plan.keptPartial = cache_->partial(entry.url);
        }
        plan.partialSlot = cache_->partialSlot(entry.url);
    }
    return plan;
}

EntryFetcher::Fetched EntryFetcher::fetch(const IndexEntry& entry, const std::string& localSize,
                                          const Sha256Digest* expected, bool reuse) {
    Fetched fetched;
    AheadTransfers* queue = downloader_.ahead();
    const std::string temp = names_.temp(entry.localName);
    // A download started ahead runs the plan made for it then: the turn takes it as is.
    std::optional<FetchPlan> plan = reuse && queue ? queue->plan(temp) : std::nullopt;
    if (!plan) plan = planFor(entry, localSize, expected, reuse);
    if (!plan) {
        // Not fetched at all: nothing started ahead for it may stay.
        if (queue) queue->drop(temp);
        fetched.kind = Fetched::Kind::Failed;
        fetched.failure.kind = EntryFailure::Kind::NotDownloaded;
        return fetched;
    }
    DownloadReport& report = fetched.report;
    const DownloadResult result = downloader_.download(*plan, report);
    if (cache_) {
        if (report.partialKept) {
            cache_->recordPartial(entry.url, report.validators, report.total);
        } else if (result == DownloadResult::Ok && plan->keptPartial) {
            cache_->dropPartial(entry.url);
        }
    }
    switch (result) {
        case DownloadResult::Ok:
            break;
        case DownloadResult::Mismatch:
            if (report.source != DownloadReport::Source::Server) {
                QW_TRACE("Kept bytes of %s do not make the listed file\n", entry.url.c_str());
                fetched.kind = Fetched::Kind::KeptBytesSpoilt;
                break;
            }
            QW_TRACE("Download of %s does not match its SHA-256\n", entry.url.c_str());
            fetched.kind = Fetched::Kind::Failed;
            fetched.failure.kind = EntryFailure::Kind::Mismatch;
            if (showError_) showError_(loadFormatted(IDS_FILE_MISMATCH, {entry.localName}));
            break;
        case DownloadResult::Cancel:
            QW_TRACE("Download of %s failed or was cancelled\n", entry.url.c_str());
            fetched.kind = Fetched::Kind::Failed;
            fetched.failure.kind = EntryFailure::Kind::NotDownloaded;
            break;
    }
    return fetched;
}

void EntryFetcher::startAhead(AheadTransfers& ahead, const IndexEntry& entry,
                              const std::string& localSize, const Sha256Digest* expected,
                              bool first) {
    // Its turn would make them first too: without them the transfer could not create
    // its target, and every file of a folder new to the player would wait for its turn.
    createMissingFolders(entry.localName);
    if (std::optional<FetchPlan> plan = planFor(entry, localSize, expected, true))
        ahead.add(*plan, first);
}

void EntryFetcher::dropKept(const IndexEntry& entry) {
    QW_TRACE("Kept bytes spoilt %s; fetching it from the server alone\n", entry.localName.c_str());
    cache_->dropArchive(entry.localName);
    cache_->dropPartial(entry.url);
}

void attemptWithKeptBytes(EntryFetcher& fetcher, const IndexEntry& entry,
                          const std::function<EntryAttempt(bool reuse)>& attempt,
                          const EntryHandler::Done& done) {
    EntryAttempt outcome = attempt(true);
    if (outcome.kind == EntryAttempt::Kind::KeptBytesSpoilt) {
        fetcher.dropKept(entry);
        outcome = attempt(false);
    }
    switch (outcome.kind) {
        case EntryAttempt::Kind::Queued:
            return;
        case EntryAttempt::Kind::Brought:
            done(true, EntryFailure());
            return;
        case EntryAttempt::Kind::Failed:
        case EntryAttempt::Kind::KeptBytesSpoilt:
            done(false, outcome.failure);
            return;
    }
}

}  // namespace qw
