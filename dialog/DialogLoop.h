#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dialog/DownloadView.h"

namespace qw {

class ProgressModel;

// The handlers of a modal download dialog. The loop calls them on the window's thread.
class DialogController {
  public:
    // The window exists and is not shown yet; the handler may already end it.
    virtual bool OnInitDialog() = 0;
    virtual void OnCancel() = 0;
    // True when the platform's default close should follow.
    virtual bool OnClose() = 0;
    virtual long OnDownloadDone(unsigned long failed, long unused) = 0;
    // The loop has ended; the window is going away.
    virtual void OnDestroy() = 0;

  protected:
    ~DialogController() = default;
};

// The modal loop of a download dialog, the same under every view: which handler an
// event goes to, and what the window shows after it. A view calls it on the window's
// thread with that window at hand; the handlers never hold the window, they ask for
// an end or a message box here, and the loop carries that out as they return.
class DialogLoop {
  public:
    DialogLoop(DialogController& controller, ProgressModel& progress);

    // For the handlers.
    // Ends the window with `result` once the handler returns; the first result stands.
    void EndDialog(int result);
    // Shows `text` in a message box once the handler returns, before an end.
    void ShowErrorBox(const std::string& text);

    // For the view, on the window's thread.
    void Opened(DialogWindow& window);
    // True after a Close that the platform's default close should follow.
    bool Deliver(DialogEvent event, DialogWindow& window);
    void Closed();

  private:
    // The states the model made since the window last showed one, in order.
    void ShowStates(DialogWindow& window);
    // States, message boxes and the end the last handler asked for.
    void CarryOut(DialogWindow& window);

    DialogController& m_controller;
    ProgressModel& m_progress;
    bool m_cancelEnabled = true;
    std::vector<std::string> m_errorBoxes;
    std::optional<int> m_endResult;
    bool m_ended = false;
};

}  // namespace qw
