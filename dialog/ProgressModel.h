#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dialog/DownloadState.h"
#include "transfer/TransferObserver.h"

namespace qw {

class DialogPost;
struct TransferSnapshot;

// The display's progress record, updated as bytes arrive. Byte counts are 64-bit
// like every other length in the program.
struct TransferProgress {
    std::uint32_t startTick = 0;
    std::uint32_t lastUpdateTick = 0;
    std::uint64_t bytesAtLastUpdate = 0;
    std::int32_t lastPercent = 0;
    bool lengthKnown = false;
    std::uint64_t totalLength = 0;
};

// What a download dialog shows, worked out from what its transfer reports. Each change
// makes a new state, queued in order until the window's thread takes it, so a window
// shows every status line however fast they come.
//
// Threads: the TransferObserver calls come on the transfer's thread (or on the
// window's thread while it replays a running transfer, before that reports to it);
// the dialog's own changes and takeStates() come on the window's thread. The model
// reaches the window only through DialogPost, which queues and wakes.
class ProgressModel : public TransferObserver {
  public:
    // `post` is told when states are waiting and when the transfer is done.
    explicit ProgressModel(DialogPost& post);

    // Tests replace the tick count.
    void setTickSource(std::function<std::uint32_t()> tickSource);

    // The dialog's own changes, on the window's thread.
    void openAnimation();
    // The file's name and server on the source line; the name also goes in the caption.
    void showSource(const std::string& objectPath, const std::string& serverName);
    // Cancel was given: it is disabled and the status says the transfer is aborting.
    void aborting();
    // The dialog is done: the animation stops, and a `completed` download shows its
    // size and the average rate of the bytes that came while counting.
    void finish(bool completed);
    // What a running transfer did before the dialog showed it.
    void replay(const TransferSnapshot& seen);
    const std::string& shownFileName() const { return shownFileName_; }

    // The bar's range for a file of `totalLength` bytes, and caption, bar, rate and
    // time left after `received` of them.
    void setProgressRange(std::uint64_t totalLength);
    void reportProgress(TransferProgress& progress, std::uint64_t received);

    // The states made since the last call, oldest first; on the window's thread.
    std::vector<DownloadState> takeStates();

    void transferStatus(const std::string& text) override;
    void transferConnected() override;
    void transferLength(std::uint64_t totalLength) override;
    void transferCounting(std::uint64_t alreadyThere,
                          std::optional<std::uint64_t> totalLength) override;
    void transferProgress(std::uint64_t received) override;
    void transferDone(bool failed) override;

  private:
    // Applies `edit`; a state that differs from the last one is queued.
    void change(const std::function<void(DownloadState&)>& edit);
    void showPercent(DownloadState& state, int percent) const;

    DialogPost& post_;
    std::mutex mutex_;
    DownloadState state_;
    std::vector<DownloadState> pending_;
    // The latest progress report: bytes in place, of them those there before the
    // counting began (kept bytes), and milliseconds since it began; for the finished
    // download's size and average rate.
    std::uint64_t reportedBytes_ = 0;
    std::uint64_t countedFrom_ = 0;
    std::uint32_t reportedTicks_ = 0;

    // Set on the window's thread before the transfer reports to this model.
    std::string shownFileName_;
    // Touched only on the transfer's thread once it reports here.
    TransferProgress progress_;
    std::function<std::uint32_t()> tickSource_;
};

}  // namespace qw
