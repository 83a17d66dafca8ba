#include "app/RunAhead.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/LocalNames.h"
#include "install/EntryHandler.h"
#include "install/EntryStates.h"
#include "install/PassNames.h"
#include "platform/Files.h"
#include "transfer/AheadTransfers.h"

namespace qw {
namespace {

// Entries read ahead per job. New downloads are only added at a turn, so while one
// long turn runs (a large pack) the background jobs have only what was added before
// it: far enough ahead to keep them busy on a fast link, each entry measured once.
constexpr std::size_t kEntriesPerJob = 16;

}  // namespace

RunAhead::RunAhead(AheadTransfers* ahead, FileSystem& files,
                   const std::vector<IndexRecord>& records, EntryHandler& handler, PassNames& names,
                   EntryStates& states)
    : queue_(ahead),
      files_(files),
      records_(records),
      handler_(handler),
      names_(names),
      states_(states),
      window_(queue_ ? kEntriesPerJob * static_cast<std::size_t>(queue_->jobs()) : 0) {}

RunAhead::~RunAhead() {
    if (queue_) queue_->dropAll();
}

bool RunAhead::next(IndexEntry& entry) {
    if (!upcoming_.empty()) {
        entry = std::move(upcoming_.front().entry);
        upcoming_.pop_front();
    } else if (read_ < records_.size()) {
        entry = entryOf(records_[read_++]);
    } else {
        return false;
    }
    return true;
}

void RunAhead::passOver(const IndexEntry& entry) {
    if (queue_) queue_->drop(names_.temp(entry.localName));
}

void RunAhead::startAfter(const IndexEntry& current) {
    if (!queue_) return;
    while (upcoming_.size() < window_ && read_ < records_.size()) {
        Upcoming next;
        next.entry = entryOf(records_[read_++]);
        const std::string& localName = next.entry.localName;
        if (!localName.empty() && isInstallableName(localName)) {
            next.temp = names_.temp(localName);
            next.keys = {fileNameKey(localName), fileNameKey(next.temp), "url:" + next.entry.url};
            next.archive = isArchive(localName);
        }
        upcoming_.push_back(std::move(next));
    }
    const std::array<std::string, 3> currentKeys = {fileNameKey(current.localName),
                                                    fileNameKey(names_.temp(current.localName)),
                                                    "url:" + current.url};
    // Views of the keys above and in upcoming_, which stays as it is while they are used.
    std::unordered_set<std::string_view> taken(currentKeys.begin(), currentKeys.end());
    taken.reserve(3 * (upcoming_.size() + 1));
    // An archive that is staged writes only temporary names (an item's that a later
    // entry already downloads to is left to that entry): nothing after it need wait.
    const bool inPlace = handler_.writesInPlace();
    bool afterArchive = inPlace && isArchive(current.localName);
    for (Upcoming& next : upcoming_) {
        const IndexEntry& entry = next.entry;
        if (afterArchive) break;
        if (next.keys[0].empty()) continue;
        afterArchive = inPlace && next.archive;
        // An archive's items, reserved once its directory is read, may have moved it.
        next.temp = names_.temp(entry.localName);
        next.keys[1] = fileNameKey(next.temp);
        const std::string& temp = next.temp;
        bool clash = names_.tempMoved(entry.localName);
        for (const std::string& key : next.keys) clash = !taken.insert(key).second || clash;
        if (clash || next.current || queue_->holds(temp)) continue;
        if (handler_.pending(entry.localName) || handler_.pending(temp)) continue;
        // A file of that name may be the player's: only its turn may write over it.
        if (files_.attributes(temp)) continue;
        const EntryStates::State& state = states_.ahead(entry);
        if (!state.outOfDate) {
            // Measured again at its turn; not again before.
            next.current = true;
            continue;
        }
        handler_.startAhead(*queue_, entry, state.local.sizeText, state.expectedHash());
    }
    bringArchivesEarly(current);
}

void RunAhead::bringArchivesEarly(const IndexEntry& current) {
    if (handler_.writesInPlace()) return;
    const auto candidate = [this](const Upcoming& next) {
        return next.archive && !next.current && !next.early && queue_->holdsWhole(next.temp);
    };
    if (std::none_of(upcoming_.begin(), upcoming_.end(), candidate)) return;
    // The names the entries before each archive still write, from this turn's on. An
    // archive before it that writes its items only at its turn writes names not known
    // yet, after the candidate would: the candidate waits, so the later writer in list
    // order writes last.
    std::unordered_set<std::string_view> before;
    const std::string currentKey = fileNameKey(current.localName);
    before.insert(currentKey);
    bool unknownBefore = isArchive(current.localName) && !handler_.broughtEarly(current);
    for (Upcoming& next : upcoming_) {
        if (next.keys[0].empty()) continue;
        if (!unknownBefore && candidate(next)) {
            next.early = handler_.bringEarly(next.entry, [&before](const std::string& name) {
                return before.count(fileNameKey(name)) > 0;
            });
        }
        before.insert(next.keys[0]);
        if (next.archive && !next.current && !handler_.broughtEarly(next.entry))
            unknownBefore = true;
    }
}

}  // namespace qw
