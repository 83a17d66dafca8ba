/*
 * Turns the states a dialog shows into one record that tests can compare, either from a running
 * modal loop or straight from a progress model. Both ways keep the last state shown, because some
 * entries come from the difference between two states. The modal view guards its record with a
 * mutex, so it can be read from another thread.
 */
#include "RecordingView.h"

#include "dialog/ProgressModel.h"

namespace qw::test {

void ShownRecord::add(const DownloadState& previous, const DownloadState& state) {
    if (state.statusCount != previous.statusCount) statuses.push_back(state.status);
    source = state.source;
    timeLeft = state.timeLeft;
    rate = state.rate;
    // An empty caption leaves the earlier one standing, at first "Quellwind".
    if (!state.caption.empty()) caption = state.caption;
    if (state.barUpper != previous.barUpper) ++rangeCalls;
    if (state.barUpper) rangeUpper = *state.barUpper;
    position = state.barPosition;
    animationOpen = state.animation != DownloadState::Animation::Closed;
    animationPlaying = state.animation == DownloadState::Animation::Playing;
    cancelDisabled = !state.cancelEnabled;
    finishedSize = state.finishedSize;
    finishedRate = state.finishedRate;
}

int RecordingView::RunModal(DialogLoop& loop) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_.order.push_back("init");
    }
    const int result = QueuedDialogView::RunModal(loop);
    std::lock_guard<std::mutex> lock(mutex_);
    record_.order.push_back("destroy");
    return result;
}

void RecordingView::Post(DialogEvent event) {
    const bool done = event == DialogEvent::Done || event == DialogEvent::DoneFailed;
    // Puts a Cancel in the queue when the transfer has already ended but its done event is not yet
    // delivered.
    if (done && cancelJustBeforeDone) QueuedDialogView::Post(DialogEvent::Cancel);
    QueuedDialogView::Post(event);
}

void RecordingView::Delivering(DialogEvent event) {
    if (event != DialogEvent::Done && event != DialogEvent::DoneFailed) return;
    std::lock_guard<std::mutex> lock(mutex_);
    record_.order.push_back("done");
    ++record_.doneMessages;
    record_.doneFailed = event == DialogEvent::DoneFailed;
}

void RecordingView::Show(const DownloadState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.add(shown_, state);
    shown_ = state;
}

void RecordingView::ShowErrorBox(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.errorBoxes.push_back(text);
}

RecordingView::Record RecordingView::record() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

ShownRecord ModelRecording::record() {
    for (const DownloadState& state : model_.takeStates()) {
        // `shown_` outlives the call, so the first state of a later record() is compared with the
        // last one of the call before.
        record_.add(shown_, state);
        shown_ = state;
    }
    return record_;
}

}  // namespace qw::test
