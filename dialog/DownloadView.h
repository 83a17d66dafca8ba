#pragma once

#include <string>

#include "dialog/DownloadState.h"

namespace qw {

class DialogLoop;

// Modal results, with the Windows values.
constexpr int IDOK_RESULT = 1;
constexpr int IDCANCEL_RESULT = 2;

// What reaches a dialog's window from outside its own thread, in the order posted.
enum class DialogEvent {
    StateChanged,  // the dialog has states its window has not shown yet
    Done,          // the transfer has ended (WM_DOWNLOAD_DONE, first parameter 0)
    DoneFailed,    // the transfer has failed (WM_DOWNLOAD_DONE, first parameter 1)
    Cancel,        // the Cancel command (button, Esc, Enter, Ctrl-C)
    Close,         // a request to close the window
};

// The side of a view that any thread may use: it queues an event for the window's
// thread, wakes that thread and returns. It draws nothing, so the transfer's thread,
// which holds only this, can never touch the window.
class DialogPost {
  public:
    virtual void Post(DialogEvent event) = 0;

  protected:
    ~DialogPost() = default;
};

// The side of a view that only the window's own thread uses. A view hands it out only
// as the argument of the DialogLoop calls it makes on that thread, and nothing keeps
// it past the call, so no other thread can get hold of it.
class DialogWindow {
  public:
    virtual void Show(const DownloadState& state) = 0;
    // A message box with an OK button, the warning icon and the caption "Quellwind".
    virtual void ShowErrorBox(const std::string& text) = 0;
    // The loop ends after the event being delivered; RunModal returns `result`.
    virtual void EndDialog(int result) = 0;

  protected:
    ~DialogWindow() = default;
};

// A download dialog's window: the Win32 dialog on Windows, the terminal block on
// Linux, a recording or a silent view in tests and benchmarks. A view gives only what
// its platform must: the window, a state drawn, and events queued and handed over.
// What the dialog does with them is DialogLoop's, the same for every view.
class DownloadView {
  public:
    virtual ~DownloadView() = default;

    // Where other threads post.
    virtual DialogPost& Events() = 0;
    // Opens the window and runs it on the calling thread, the window's thread from
    // then on, until EndDialog: loop.Opened(window) once the window exists (which may
    // already end it), loop.Deliver(event, window) for each posted event in order and
    // for the user's Cancel and Close (with the platform's default close after a Close
    // it returns true for), and loop.Closed() once the loop has ended. Returns the
    // value given to EndDialog.
    virtual int RunModal(DialogLoop& loop) = 0;
};

}  // namespace qw
