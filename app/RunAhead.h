#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "index/IndexReader.h"

namespace qw {

class AheadTransfers;
class EntryHandler;
class EntryStates;
class FileSystem;
class PassNames;

// The entries after the one whose turn it is, read ahead of the walk through the index,
// and the downloads of those among them that are out of date started in the
// background (the downloader's transfers started ahead, which alone know what runs
// ahead), at most a few jobs' worth. Only what nothing before it can change runs ahead:
// no archive that unpacks in place comes between (it may write over any name; staged,
// it writes none the game reads), no earlier entry still to be brought or placed has its
// name, its temporary name or its URL, and its temporary name is its own (an entry whose
// usual one the index lists waits for its turn). Each is measured again at its turn
// where the pass writes in place (install/EntryStates.h); one found current then is dropped with
// its file. An archive whose download has arrived may be brought early, at the next turn
// rather than at its own (EntryHandler::bringEarly).
class RunAhead {
  public:
    // `ahead`: none when downloads go one at a time.
    RunAhead(AheadTransfers* ahead, FileSystem& files, const std::vector<IndexRecord>& records,
             EntryHandler& handler, PassNames& names, EntryStates& states);
    // Nothing started ahead outlives the walk, however it ends.
    ~RunAhead();
    RunAhead(const RunAhead&) = delete;
    RunAhead& operator=(const RunAhead&) = delete;

    // The next entry of the index, in order.
    bool next(IndexEntry& entry);

    // The entry whose turn it is will not be brought: what ran ahead for it goes.
    void passOver(const IndexEntry& entry);

    // `current` is about to be brought: the downloads of the entries after it may
    // start now.
    void startAfter(const IndexEntry& current);

  private:
    // The archives ahead whose downloads have arrived are brought now rather than at
    // their turn, where no entry before them writes one of their names.
    void bringArchivesEarly(const IndexEntry& current);

    AheadTransfers* const queue_;
    FileSystem& files_;
    const std::vector<IndexRecord>& records_;
    // The next record to read ahead.
    std::size_t read_ = 0;
    EntryHandler& handler_;
    PassNames& names_;
    EntryStates& states_;
    // How many entries are read ahead: none when downloads go one at a time.
    const std::size_t window_;
    struct Upcoming {
        IndexEntry entry;
        // What no other entry ahead may have: its name, its temporary name (both by
        // fileNameKey) and its URL. Empty for an entry that is never brought.
        std::array<std::string, 3> keys;
        std::string temp;
        bool current = false;  // found current ahead of its turn
        bool archive = false;
        bool early = false;  // an archive with nothing more to do before its turn
    };
    std::deque<Upcoming> upcoming_;
};

}  // namespace qw
