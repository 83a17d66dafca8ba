#pragma once

#include <optional>
#include <string>

#include "transfer/FetchPlan.h"

namespace qw {

// What the pass may ask of the downloads started before their turn: start one, ask
// after one by its target, let one go. Taking one over at its turn is the downloader's
// own business (AheadQueue.h), so the pass never sees a transfer.
class AheadTransfers {
  public:
    virtual ~AheadTransfers() = default;

    // How many downloads may run at once, the one whose turn it is counted.
    virtual int jobs() = 0;
    // Starts `plan` in the background when there is room, else queues it; nothing when
    // a transfer into its target is held already. `first`: ahead of those queued before.
    virtual void add(const FetchPlan& plan, bool first = false) = 0;
    // Whether a transfer into `targetPath` is held.
    virtual bool holds(const std::string& targetPath) = 0;
    // Whether the transfer held for `targetPath` has ended with its file whole (and
    // matching its hash); it stays held for its turn.
    virtual bool holdsWhole(const std::string& targetPath) = 0;
    // The plan a held transfer into `targetPath` runs: its turn takes it as it is.
    virtual std::optional<FetchPlan> plan(const std::string& targetPath) = 0;
    // Stops the transfer into `targetPath`, if any, and removes its file.
    virtual void drop(const std::string& targetPath) = 0;
    virtual void dropAll() = 0;
};

}  // namespace qw
