#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <string>

#include "index/IndexReader.h"

namespace qw {

class AheadQueue;
class EntryInstaller;
class HashCache;
class ListedHashes;
class PassNames;
struct UpdateServices;

// The entries after the one whose turn it is, read ahead of the walk through the index,
// and the downloads of those among them that are out of date started in the
// background (the downloader's AheadQueue, which alone knows what runs ahead), at most
// a few jobs' worth. Only what nothing
// before it can change runs ahead: no archive comes between (unpacked in place, it may
// write over any name; staged, it writes none the game reads), no earlier entry still to be
// installed or placed has its name, its temporary name or its URL, and its temporary name is its
// own (an entry whose usual one the index lists waits for its turn). Each is measured again at its
// turn as ever; one found current then is dropped with its file. Staging, an archive whose
// download has arrived has its items staged at the next turn rather than at its own.
class RunAhead {
  public:
    RunAhead(UpdateServices& services, IndexReader& index, EntryInstaller& installer,
             PassNames& names, const ListedHashes* listed, HashCache& hashes);
    // Nothing started ahead outlives the walk, however it ends.
    ~RunAhead();
    RunAhead(const RunAhead&) = delete;
    RunAhead& operator=(const RunAhead&) = delete;

    // The next entry of the index, in order.
    bool next(IndexEntry& entry);

    // The entry whose turn it is will not be installed: what ran ahead for it goes.
    void passOver(const IndexEntry& entry);

    // `current` is about to be installed: the downloads of the entries after it may
    // start now.
    void startAfter(const IndexEntry& current);

  private:
    // Staging: the archives ahead whose downloads have arrived have their items staged
    // now rather than at their turn, where no entry before them writes one of those names.
    void stageArchivesEarly(const IndexEntry& current);

    UpdateServices& services_;
    // None when downloads go one at a time.
    AheadQueue* const queue_;
    IndexReader& index_;
    EntryInstaller& installer_;
    PassNames& names_;
    const ListedHashes* listed_;
    HashCache& hashes_;
    // How many entries are read ahead: none when downloads go one at a time.
    const std::size_t window_;
    struct Upcoming {
        IndexEntry entry;
        // What no other entry ahead may have: its name, its temporary name (both by
        // fileNameKey) and its URL. Empty for an entry that is never installed.
        std::array<std::string, 3> keys;
        std::string temp;
        bool current = false;  // found current ahead of its turn
        bool archive = false;
        bool early = false;  // an archive whose items need no more staging before its turn
    };
    std::deque<Upcoming> upcoming_;
    bool ended_ = false;
};

}  // namespace qw
