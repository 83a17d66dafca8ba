/*
 * Runs a dialog over a mutex-guarded queue: Post adds events from other threads too, and RunModal
 * takes them in posting order and hands each to the loop until EndDialog sets m_ended.
 */
#include "dialog/QueuedDialogView.h"

#include "dialog/DialogLoop.h"

namespace qw {

int QueuedDialogView::RunModal(DialogLoop& loop) {
    m_ended = false;
    m_result = IDCANCEL_RESULT;
    loop.Opened(*this);
    while (!m_ended) {
        const DialogEvent event = Take();
        Delivering(event);
        if (loop.Deliver(event, *this)) EndDialog(IDCANCEL_RESULT);
    }
    loop.Closed();
    return m_result;
}

void QueuedDialogView::Post(DialogEvent event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(event);
    m_wake.notify_all();
}

void QueuedDialogView::EndDialog(int result) {
    // The first result stands: a default close after the dialog has ended changes nothing.
    if (m_ended) return;
    m_ended = true;
    m_result = result;
}

DialogEvent QueuedDialogView::Take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_queue.empty(); });
    const DialogEvent event = m_queue.front();
    m_queue.pop_front();
    return event;
}

}  // namespace qw
