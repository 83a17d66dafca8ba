/*
 * Hands window events to the controller's handlers and carries out what they asked for once they
 * return. A handler only records a message box or an end result; CarryOut then shows the waiting
 * states, the boxes and the end, in that order. A view calls Opened first, Deliver for each event
 * and Closed last, and Deliver ignores events once the end has been carried out.
 */
#include "dialog/DialogLoop.h"

#include "dialog/ProgressModel.h"

namespace qw {

DialogLoop::DialogLoop(DialogController& controller, ProgressModel& progress)
    : m_controller(controller), m_progress(progress) {}

void DialogLoop::EndDialog(int result) {
    if (!m_endResult) m_endResult = result;
}

void DialogLoop::ShowErrorBox(const std::string& text) { m_errorBoxes.push_back(text); }

void DialogLoop::Opened(DialogWindow& window) {
    m_cancelEnabled = true;
    // A result left from an earlier run would end the new window as soon as it opened.
    m_endResult.reset();
    m_ended = false;
    m_controller.OnInitDialog();
    CarryOut(window);
}

bool DialogLoop::Deliver(DialogEvent event, DialogWindow& window) {
    if (m_ended) return false;
    // What the transfer showed before it posted this comes first.
    ShowStates(window);
    bool defaultClose = false;
    switch (event) {
        case DialogEvent::StateChanged:
            break;
        case DialogEvent::Done:
        case DialogEvent::DoneFailed:
            m_controller.OnDownloadDone(event == DialogEvent::DoneFailed ? 1 : 0, 0);
            break;
        case DialogEvent::Cancel:
            // A disabled Cancel button gives no command.
            if (m_cancelEnabled) m_controller.OnCancel();
            break;
        case DialogEvent::Close:
            defaultClose = m_controller.OnClose();
            break;
    }
    CarryOut(window);
    return defaultClose;
}

void DialogLoop::Closed() { m_controller.OnDestroy(); }

void DialogLoop::ShowStates(DialogWindow& window) {
    for (const DownloadState& state : m_progress.takeStates()) {
        m_cancelEnabled = state.cancelEnabled;
        window.Show(state);
    }
}

void DialogLoop::CarryOut(DialogWindow& window) {
    ShowStates(window);
    std::vector<std::string> boxes;
    // Swapped out first: should an event handled while a box is open ask for another box, the
    // vector being walked stays unchanged.
    boxes.swap(m_errorBoxes);
    for (const std::string& text : boxes) window.ShowErrorBox(text);
    if (m_endResult && !m_ended) {
        // Set before the call, so a nested CarryOut cannot end the window twice.
        m_ended = true;
        window.EndDialog(*m_endResult);
    }
}

}  // namespace qw
