#include "app/RunAhead.h"

#include <optional>
#include <utility>

#include "app/EntryInstaller.h"
#include "app/LocalFile.h"
#include "app/PassNames.h"
#include "app/UpdateServices.h"
#include "index/ListedHashes.h"
#include "platform/Files.h"
#include "verify/HashCache.h"

namespace qw {
namespace {

// How two local names are told apart when it matters whether they may be one file.
std::string fileKey(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // A doubled separator is one.
        if (c == '/' && !key.empty() && key.back() == '/') continue;
        key += c;
    }
    return key;
}

}  // namespace

RunAhead::RunAhead(UpdateServices& services, IndexReader& index, EntryInstaller& installer,
                   PassNames& names, const ListedHashes* listed, HashCache& hashes)
    : services_(services),
      index_(index),
      installer_(installer),
      names_(names),
      listed_(listed),
      hashes_(hashes),
      window_(services.downloader.jobs() > 1
                  ? 2 * static_cast<std::size_t>(services.downloader.jobs())
                  : 0) {}

// Nothing started ahead outlives the walk, however it ends.
RunAhead::~RunAhead() { services_.downloader.dropAllAhead(); }

bool RunAhead::next(IndexEntry& entry) {
    if (!upcoming_.empty()) {
        entry = std::move(upcoming_.front());
        upcoming_.pop_front();
    } else if (ended_ || !index_.next(entry)) {
        ended_ = true;
        return false;
    }
    startedForTurn_ = started_.erase(names_.temp(entry.localName)) > 0;
    return true;
}

void RunAhead::passOver(const IndexEntry& entry) {
    if (startedForTurn_) services_.downloader.dropAhead(names_.temp(entry.localName));
    startedForTurn_ = false;
}

void RunAhead::startAfter(const IndexEntry& current) {
    startedForTurn_ = false;
    if (window_ == 0) return;
    while (upcoming_.size() < window_ && !ended_) {
        IndexEntry entry;
        if (!index_.next(entry)) {
            ended_ = true;
            break;
        }
        upcoming_.push_back(std::move(entry));
    }
    std::set<std::string> taken{fileKey(current.localName), fileKey(names_.temp(current.localName)),
                                "url:" + current.url};
    bool afterArchive = isArchive(current.localName);
    for (const IndexEntry& entry : upcoming_) {
        if (afterArchive) break;
        if (entry.localName.empty() || !isInstallableName(entry.localName)) continue;
        afterArchive = isArchive(entry.localName);
        const std::string temp = names_.temp(entry.localName);
        bool clash = names_.tempMoved(entry.localName);
        for (std::string key : {fileKey(entry.localName), fileKey(temp), "url:" + entry.url})
            clash = !taken.insert(std::move(key)).second || clash;
        if (clash || started_.count(temp)) continue;
        if (installer_.pending(entry.localName) || installer_.pending(temp)) continue;
        // A file of that name may be the player's: only its turn may write over it.
        if (services_.files.attributes(temp)) continue;
        const std::optional<Sha256Digest> digest =
            listed_ ? listed_->find(entry.localName) : std::nullopt;
        const Sha256Digest* expected = digest ? &*digest : nullptr;
        const LocalState local = inspectLocalFile(services_.files, entry.localName,
                                                  entry.expectedSize, expected, &hashes_);
        if (!isOutOfDate(local.sizeText, entry) && !local.contentDiffers) continue;
        installer_.startAhead(entry, local.sizeText, expected);
        if (services_.downloader.heldAhead(temp)) started_.insert(temp);
    }
}

}  // namespace qw
