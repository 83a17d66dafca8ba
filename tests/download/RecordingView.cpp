/*
 * Drives a CHttpDownloadDlg without a real window: posts from any thread go into a queue, and
 * RunModal takes them out in order and calls the matching dialog handler. One mutex guards the
 * queue, the end flag and the record, so the setters may run on another thread than the loop.
 * ended_ is set once and not cleared again, so a view serves a single RunModal; a second one would
 * leave its loop right after OnInitDialog.
 */
#include "RecordingView.h"

#include "download/HttpDownloadDlg.h"

namespace qw::test {

int RecordingView::RunModal(CHttpDownloadDlg& dialog) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_.order.push_back("init");
    }
    dialog.OnInitDialog();
    for (;;) {
        Message message;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return ended_ || !queue_.empty(); });
            // Tested before the queue is read, so messages still waiting when the dialog ends are
            // dropped. An EndDialog from within OnInitDialog also ends the loop here, before any
            // message is delivered.
            if (ended_) break;
            message = queue_.front();
            queue_.pop_front();
        }
        // The lock is released by now: a handler that calls a setter or EndDialog takes the same
        // non-recursive mutex and would deadlock under it.
        switch (message) {
            case Message::Done:
            case Message::DoneFailed: {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    record_.order.push_back("done");
                    ++record_.doneMessages;
                    record_.doneFailed = message == Message::DoneFailed;
                }
                dialog.OnDownloadDone(message == Message::DoneFailed ? 1 : 0, 0);
                break;
            }
            case Message::Cancel:
                dialog.OnCancel();
                break;
            case Message::Close:
                if (dialog.OnClose()) EndDialog(IDCANCEL_RESULT);
                break;
        }
    }
    dialog.OnDestroy();
    std::lock_guard<std::mutex> lock(mutex_);
    record_.order.push_back("destroy");
    return result_;
}

void RecordingView::EndDialog(int result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first result stays; later calls change nothing.
    if (ended_) return;
    ended_ = true;
    result_ = result;
    wake_.notify_all();
}

void RecordingView::post(Message message) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(message);
    wake_.notify_all();
}

void RecordingView::PostCancel() { post(Message::Cancel); }
void RecordingView::PostClose() { post(Message::Close); }

void RecordingView::PostDone(bool failed) {
    // The queue is first in, first out, so OnCancel runs before OnDownloadDone. If OnCancel ends
    // the dialog, the done message is not delivered and doneMessages stays 0.
    if (cancelJustBeforeDone) post(Message::Cancel);
    post(failed ? Message::DoneFailed : Message::Done);
}

// The lock covers the whole statement, so two assignments joined by a semicolon are seen together
// or not at all.
#define QW_RECORD(statement)                      \
    do {                                          \
        std::lock_guard<std::mutex> lock(mutex_); \
        statement;                                \
    } while (0)

void RecordingView::SetStatusText(const std::string& text) {
    QW_RECORD(record_.statuses.push_back(text));
}
void RecordingView::SetSourceText(const std::string& text) { QW_RECORD(record_.source = text); }
void RecordingView::SetTimeLeftText(const std::string& text) { QW_RECORD(record_.timeLeft = text); }
void RecordingView::SetRateText(const std::string& text) { QW_RECORD(record_.rate = text); }
void RecordingView::SetCaption(const std::string& text) { QW_RECORD(record_.caption = text); }
void RecordingView::SetProgressRange(std::uint32_t upper) {
    QW_RECORD(record_.rangeUpper = upper; ++record_.rangeCalls);
}
void RecordingView::SetProgressPosition(std::uint32_t position) {
    QW_RECORD(record_.position = position);
}
void RecordingView::OpenAnimation() { QW_RECORD(record_.animationOpen = true); }
void RecordingView::PlayAnimation() { QW_RECORD(record_.animationPlaying = true); }
void RecordingView::StopAnimation() { QW_RECORD(record_.animationPlaying = false); }
void RecordingView::DisableCancel() { QW_RECORD(record_.cancelDisabled = true); }
void RecordingView::ShowFinished(const std::string& size, const std::string& averageRate) {
    QW_RECORD(record_.finishedSize = size; record_.finishedRate = averageRate);
}
void RecordingView::ShowErrorBox(const std::string& text) {
    QW_RECORD(record_.errorBoxes.push_back(text));
}

// Returns a copy, so a test can look at it while the dialog goes on.
RecordingView::Record RecordingView::record() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

}  // namespace qw::test
