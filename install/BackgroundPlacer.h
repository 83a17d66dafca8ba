#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "install/FilePlacement.h"

namespace qw {

class FileSystem;

// Puts downloaded files in their places (placeDownloadedFile) on a thread of its own,
// one after another in the order given, while the pass goes on downloading. Syncing a
// file and its folder waits for the disk; a pass of many small files would otherwise
// wait for it once per file on top of the network.
//
// Whether each file took its place is told by its `done`, always on the pass's own
// thread: in a later call of place, collect or drain. Where no thread can be started,
// place() puts the file in its place itself.
class BackgroundPlacer {
  public:
    using Done = std::function<void(bool placed)>;

    explicit BackgroundPlacer(FileSystem& files);
    // Waits for the files still queued; their `done` is not run and their old versions
    // stay.
    ~BackgroundPlacer();
    BackgroundPlacer(const BackgroundPlacer&) = delete;
    BackgroundPlacer& operator=(const BackgroundPlacer&) = delete;

    void place(const std::string& localName, const std::string& temp,
               std::vector<std::string> backups, Done done);
    // Runs `done` of the files placed so far.
    void collect();
    // Waits until every queued file is placed and runs their `done`; then flushes
    // their folders and deletes their old versions (finishPlacements). What went
    // wrong other than a file error on the placing thread is thrown here.
    void drain();
    // Whether `localName` (or a name that is the same file, base/LocalNames.h) waits in
    // the queue or is being placed.
    bool pending(const std::string& localName);

  private:
    struct Job {
        std::string localName;
        std::string temp;
        std::vector<std::string> backups;
        Done done;
        bool placed = false;
        PlacementFinish finish{};
    };

    void run();
    // False when no thread can be started; the files are then placed in place().
    bool startThread();

    FileSystem& files_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queued_;
    std::string working_;  // the local name being placed, "" when none
    std::vector<Job> finished_;
    std::vector<PlacementFinish> unfinished_;  // collected, not yet flushed
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qw
