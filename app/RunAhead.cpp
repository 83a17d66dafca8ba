#include "app/RunAhead.h"

#include <optional>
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

RunAhead::RunAhead(UpdateServices& services, IndexReader& index, EntryInstaller& installer,
                   PassNames& names, const ListedHashes* listed, HashCache& hashes)
    : services_(services),
      queue_(services.downloader.ahead()),
      index_(index),
      installer_(installer),
      names_(names),
      listed_(listed),
      hashes_(hashes),
      window_(queue_ ? 2 * static_cast<std::size_t>(queue_->jobs()) : 0) {}

RunAhead::~RunAhead() {
    if (queue_) queue_->dropAll();
}

bool RunAhead::next(IndexEntry& entry) {
    if (!upcoming_.empty()) {
        entry = std::move(upcoming_.front());
        upcoming_.pop_front();
    } else if (ended_ || !index_.next(entry)) {
        ended_ = true;
        return false;
    }
    return true;
}

void RunAhead::passOver(const IndexEntry& entry) {
    if (queue_) queue_->drop(names_.temp(entry.localName));
}

void RunAhead::startAfter(const IndexEntry& current) {
    if (!queue_) return;
    while (upcoming_.size() < window_ && !ended_) {
        IndexEntry entry;
        if (!index_.next(entry)) {
            ended_ = true;
            break;
        }
        upcoming_.push_back(std::move(entry));
    }
    std::set<std::string> taken{fileNameKey(current.localName),
                                fileNameKey(names_.temp(current.localName)), "url:" + current.url};
    // Staged, an archive writes only temporary names (an item's that a later entry
    // already downloads to is left to that entry): nothing after it need wait.
    const bool staging = listed_ != nullptr;
    bool afterArchive = !staging && isArchive(current.localName);
    for (const IndexEntry& entry : upcoming_) {
        if (afterArchive) break;
        if (entry.localName.empty() || !isInstallableName(entry.localName)) continue;
        afterArchive = !staging && isArchive(entry.localName);
        const std::string temp = names_.temp(entry.localName);
        bool clash = names_.tempMoved(entry.localName);
        for (std::string key :
             {fileNameKey(entry.localName), fileNameKey(temp), "url:" + entry.url})
            clash = !taken.insert(std::move(key)).second || clash;
        if (clash || queue_->holds(temp)) continue;
        if (installer_.pending(entry.localName) || installer_.pending(temp)) continue;
        // A file of that name may be the player's: only its turn may write over it.
        if (services_.files.attributes(temp)) continue;
        const std::optional<Sha256Digest> digest =
            listed_ ? listed_->find(entry.localName) : std::nullopt;
        const Sha256Digest* expected = digest ? &*digest : nullptr;
        const LocalState local = inspectLocalFile(services_.files, entry.localName,
                                                  entry.expectedSize, expected, &hashes_);
        if (!isOutOfDate(local.sizeText, entry) && !local.contentDiffers) continue;
        installer_.startAhead(*queue_, entry, local.sizeText, expected);
    }
}

}  // namespace qw
