/*
 * Turns a transfer's reports into dialog states and queues them for the window. Each setter edits
 * a copy of the current state through change(), which drops an edit that alters nothing and queues
 * the rest, and takeStates() empties the queue. The mutex guards the state, the queue and the
 * figures that finish() reads, while progress_ is used without it. transferCounting() must come
 * before transferProgress(), since it sets up the record the latter updates.
 */
#include "dialog/ProgressModel.h"

#include "base/Strings.h"
#include "dialog/DownloadView.h"
#include "platform/Clock.h"
#include "transfer/TransferRelay.h"
#include "transfer/TransferTexts.h"

namespace qw {

ProgressModel::ProgressModel(DialogPost& post) : post_(post), tickSource_(&tickCount) {}

void ProgressModel::setTickSource(std::function<std::uint32_t()> tickSource) {
    tickSource_ = std::move(tickSource);
}

void ProgressModel::change(const std::function<void(DownloadState&)>& edit) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        DownloadState next = state_;
        // Runs with mutex_ held, so an edit must neither lock it again nor call change().
        edit(next);
        if (next == state_) return;
        state_ = next;
        // One wake-up for the states that wait: the window takes them all at once.
        wake = pending_.empty();
        pending_.push_back(std::move(next));
    }
    // Posted with the lock released, so the window's thread can take the states at once. Three
    // changes before it does so give one event and three queued states.
    if (wake) post_.Post(DialogEvent::StateChanged);
}

std::vector<DownloadState> ProgressModel::takeStates() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DownloadState> taken;
    taken.swap(pending_);
    return taken;
}

void ProgressModel::openAnimation() {
    change([](DownloadState& s) { s.animation = DownloadState::Animation::Stopped; });
}

void ProgressModel::showSource(const std::string& objectPath, const std::string& serverName) {
    // The qw:: is needed because the member function of the same name hides the free one here.
    shownFileName_ = qw::shownFileName(objectPath);
    const std::string line = loadFormatted(IDS_SOURCE_LINE, {shownFileName_, serverName});
    change([&](DownloadState& s) { s.source = line; });
}

void ProgressModel::aborting() {
    const std::string text = loadString(IDS_ABORTING);
    change([&](DownloadState& s) {
        s.cancelEnabled = false;
        s.status = text;
        ++s.statusCount;
    });
}

void ProgressModel::finish(bool completed) {
    if (completed) {
        std::uint64_t bytes = 0, counted = 0;
        std::uint32_t ticks = 0;
        {
            // Held only while copying, since change() below locks the same mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            bytes = reportedBytes_;
            // Kept bytes do not count towards the rate: 3,000,000 reported with 1,000,000 there at
            // the start leaves 2,000,000, and over 4,000 ms that is 500 bytes per millisecond. If
            // no report followed the start of counting, the total can be below countedFrom_, and
            // the unsigned difference would wrap.
            counted = reportedBytes_ > countedFrom_ ? reportedBytes_ - countedFrom_ : 0;
            ticks = reportedTicks_;
        }
        // The rate of the bytes that came while counting; a transfer quicker than the
        // clock's step took one millisecond.
        const double rate = static_cast<double>(counted) / (ticks > 0 ? ticks : 1);
        change([&](DownloadState& s) {
            s.finishedSize = formatSize(bytes);
            s.finishedRate = rateText(rate);
        });
    }
    change([](DownloadState& s) {
        if (s.animation == DownloadState::Animation::Playing)
            s.animation = DownloadState::Animation::Stopped;
    });
}

// Repeats the calls in the order of a live transfer, and the end comes last because it posts the
// event that closes the dialog.
void ProgressModel::replay(const TransferSnapshot& seen) {
    if (!seen.status.empty()) transferStatus(seen.status);
    if (seen.connected) transferConnected();
    if (seen.length) transferLength(*seen.length);
    if (seen.counting) {
        // The rate counts from now: the bytes so far came while nobody watched.
        transferCounting(seen.received, seen.countingTotal);
        // Brings the percentage and the bar up to date without waiting for the next bytes.
        reportProgress(progress_, seen.received);
    }
    if (seen.done) transferDone(seen.failed);
}

void ProgressModel::transferStatus(const std::string& text) {
    change([&](DownloadState& s) {
        s.status = text;
        // Makes the state differ even when the text is the same, so change() queues the repeated
        // line.
        ++s.statusCount;
    });
}

void ProgressModel::transferConnected() {
    change([](DownloadState& s) { s.animation = DownloadState::Animation::Playing; });
}

void ProgressModel::transferLength(std::uint64_t totalLength) { setProgressRange(totalLength); }

void ProgressModel::transferCounting(std::uint64_t alreadyThere,
                                     std::optional<std::uint64_t> totalLength) {
    progress_ = TransferProgress();
    progress_.lengthKnown = totalLength.has_value();
    progress_.totalLength = totalLength.value_or(0);
    progress_.startTick = tickSource_();
    progress_.lastUpdateTick = progress_.startTick;
    // Keeps the first rate to new bytes: with 1,000,000 kept and 1,200,000 in place after 2,000 ms
    // it is 100 bytes per millisecond, not 600.
    progress_.bytesAtLastUpdate = alreadyThere;
    // Only countedFrom_ needs the lock here, as finish() reads it on the window's thread.
    std::lock_guard<std::mutex> lock(mutex_);
    countedFrom_ = alreadyThere;
}

void ProgressModel::transferProgress(std::uint64_t received) {
    reportProgress(progress_, received);
}

// Posted after every state it made: the window shows them all before it ends.
void ProgressModel::transferDone(bool failed) {
    post_.Post(failed ? DialogEvent::DoneFailed : DialogEvent::Done);
}

}  // namespace qw
