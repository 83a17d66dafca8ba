#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "dialog/DownloadView.h"

namespace qw {

// A view with no window system under it: its events wait in a queue of its own and
// its loop runs on the thread that calls RunModal, which sleeps while nothing is
// queued. What it shows is the subclass's (a recording in tests, nothing in the
// benchmarks); a Close it hands over ends it with IDCANCEL_RESULT when the dialog
// leaves the close to the view.
class QueuedDialogView : public DownloadView, public DialogPost, protected DialogWindow {
  public:
    DialogPost& Events() override { return *this; }
    int RunModal(DialogLoop& loop) override;
    void Post(DialogEvent event) override;

  protected:
    void EndDialog(int result) override;
    // On the window's thread, with each event just before the loop gets it.
    virtual void Delivering(DialogEvent /*event*/) {}

  private:
    DialogEvent Take();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<DialogEvent> m_queue;
    // Touched on the window's thread only.
    bool m_ended = false;
    int m_result = IDCANCEL_RESULT;
};

}  // namespace qw
