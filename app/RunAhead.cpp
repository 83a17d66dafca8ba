#include "app/RunAhead.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/EntryInstaller.h"
#include "app/LocalFile.h"
#include "app/PassNames.h"
#include "app/UpdateServices.h"
#include "base/LocalNames.h"
#include "download/AheadQueue.h"
#include "index/ListedHashes.h"
#include "platform/Files.h"
#include "verify/HashCache.h"

namespace qw {
namespace {

// Entries read ahead per job. New downloads are only added at a turn, so while one
// long turn runs (a large pack) the background jobs have only what was added before
// it: far enough ahead to keep them busy on a fast link, each entry measured once.
constexpr std::size_t kEntriesPerJob = 16;

}  // namespace

RunAhead::RunAhead(UpdateServices& services, IndexReader& index, EntryInstaller& installer,
                   PassNames& names, const ListedHashes* listed, HashCache& hashes)
    : services_(services),
      queue_(services.downloader.ahead()),
      index_(index),
      installer_(installer),
      names_(names),
      listed_(listed),
      hashes_(hashes),
      window_(queue_ ? kEntriesPerJob * static_cast<std::size_t>(queue_->jobs()) : 0) {}

RunAhead::~RunAhead() {
    if (queue_) queue_->dropAll();
}

bool RunAhead::next(IndexEntry& entry) {
    if (!upcoming_.empty()) {
        entry = std::move(upcoming_.front().entry);
        upcoming_.pop_front();
    } else if (ended_ || !index_.next(entry)) {
        ended_ = true;
        return false;
    }
    return true;
}

void RunAhead::passOver(const IndexEntry& entry) {
    if (queue_) queue_->drop(names_.temp(entry.localName));
    if (isArchive(entry.localName)) installer_.dropEarlyItems(entry);
}

void RunAhead::startAfter(const IndexEntry& current) {
    if (!queue_) return;
    while (upcoming_.size() < window_ && !ended_) {
        IndexEntry entry;
        if (!index_.next(entry)) {
            ended_ = true;
            break;
        }
        Upcoming next;
        if (!entry.localName.empty() && isInstallableName(entry.localName)) {
            next.temp = names_.temp(entry.localName);
            next.keys = {fileNameKey(entry.localName), fileNameKey(next.temp), "url:" + entry.url};
            next.archive = isArchive(entry.localName);
        }
        next.entry = std::move(entry);
        upcoming_.push_back(std::move(next));
    }
    const std::array<std::string, 3> currentKeys = {fileNameKey(current.localName),
                                                    fileNameKey(names_.temp(current.localName)),
                                                    "url:" + current.url};
    // Views of the keys above and in upcoming_, which stays as it is while they are used.
    std::unordered_set<std::string_view> taken(currentKeys.begin(), currentKeys.end());
    taken.reserve(3 * (upcoming_.size() + 1));
    // Staged, an archive writes only temporary names (an item's that a later entry
    // already downloads to is left to that entry): nothing after it need wait.
    const bool staging = listed_ != nullptr;
    bool afterArchive = !staging && isArchive(current.localName);
    for (Upcoming& next : upcoming_) {
        const IndexEntry& entry = next.entry;
        if (afterArchive) break;
        if (next.keys[0].empty()) continue;
        afterArchive = !staging && isArchive(entry.localName);
        const std::string& temp = next.temp;
        bool clash = names_.tempMoved(entry.localName);
        for (const std::string& key : next.keys) clash = !taken.insert(key).second || clash;
        if (clash || next.current || queue_->holds(temp)) continue;
        if (installer_.pending(entry.localName) || installer_.pending(temp)) continue;
        // A file of that name may be the player's: only its turn may write over it.
        if (services_.files.attributes(temp)) continue;
        const std::optional<Sha256Digest> digest =
            listed_ ? listed_->find(entry.localName) : std::nullopt;
        const Sha256Digest* expected = digest ? &*digest : nullptr;
        const LocalState local = inspectLocalFile(services_.files, entry.localName,
                                                  entry.expectedSize, expected, &hashes_);
        if (!isOutOfDate(local.sizeText, entry) && !local.contentDiffers) {
            // Measured again at its turn; not again before.
            next.current = true;
            continue;
        }
        installer_.startAhead(*queue_, entry, local.sizeText, expected);
    }
    if (staging) stageArchivesEarly(current);
}

void RunAhead::stageArchivesEarly(const IndexEntry& current) {
    const auto candidate = [this](const Upcoming& next) {
        return next.archive && !next.current && !next.early && queue_->holdsWhole(next.temp);
    };
    if (std::none_of(upcoming_.begin(), upcoming_.end(), candidate)) return;
    // The names the entries before each archive still write, from this turn's on.
    std::unordered_set<std::string_view> before;
    const std::string currentKey = fileNameKey(current.localName);
    before.insert(currentKey);
    for (Upcoming& next : upcoming_) {
        if (next.keys[0].empty()) continue;
        if (candidate(next)) {
            next.early = installer_.stageArchiveEarly(
                next.entry,
                [&before](const std::string& name) { return before.count(fileNameKey(name)) > 0; });
        }
        before.insert(next.keys[0]);
    }
}

}  // namespace qw
