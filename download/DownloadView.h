#pragma once

#include <cstdint>
#include <string>

namespace qw {

class CHttpDownloadDlg;

// Modal results, with the Windows values.
constexpr int IDOK_RESULT = 1;
constexpr int IDCANCEL_RESULT = 2;

// What the download dialog's logic shows through: the Win32 dialog window on
// Windows, the terminal view on Linux, a recording view in tests.
//
// Threads: RunModal, EndDialog, ShowErrorBox, OpenAnimation and DisableCancel are
// called on the user-interface thread. The text, caption, bar and animation calls
// may also come from the transfer's thread; the view carries each out on the
// user-interface thread (or under its own lock) before it returns. PostDone may come
// from any thread and only queues.
class DownloadView {
  public:
    virtual ~DownloadView() = default;

    // Shows the dialog and runs its loop until EndDialog: calls dialog.OnInitDialog()
    // first (which may already call EndDialog), delivers the Cancel command (button,
    // Esc, Enter) to OnCancel(), a close request to OnClose() (running the default
    // close only when that returns true), a queued done message to
    // OnDownloadDone(failed, 0), and calls OnDestroy() after the loop has ended.
    // Returns the value given to EndDialog.
    virtual int RunModal(CHttpDownloadDlg& dialog) = 0;
    virtual void EndDialog(int result) = 0;

    virtual void SetStatusText(const std::string& text) = 0;    // control 1001
    virtual void SetSourceText(const std::string& text) = 0;    // control 1002
    virtual void SetTimeLeftText(const std::string& text) = 0;  // control 1004
    virtual void SetRateText(const std::string& text) = 0;      // control 1005
    virtual void SetCaption(const std::string& text) = 0;       // the window caption
    virtual void SetProgressRange(std::uint32_t upper) = 0;     // control 1003, lower bound 0
    virtual void SetProgressPosition(std::uint32_t position) = 0;
    virtual void OpenAnimation() = 0;  // opens clip 126 in control 1000, not playing
    virtual void PlayAnimation() = 0;  // from the first to the last frame, repeating
    virtual void StopAnimation() = 0;
    virtual void DisableCancel() = 0;  // control 2
    // The download completed: its size ("3.20 MB") and the average rate of the whole
    // transfer ("512 KB/Sec"), for a view that stays on the screen after it (the
    // terminal's block). The Windows dialog closes at once and shows nothing more.
    virtual void ShowFinished(const std::string& /*size*/, const std::string& /*averageRate*/) {}
    // Message box with an OK button, the warning icon and the caption "Quellwind".
    virtual void ShowErrorBox(const std::string& text) = 0;
    // Queues the done message (WM_DOWNLOAD_DONE, first parameter 1 when failed).
    virtual void PostDone(bool failed) = 0;
};

}  // namespace qw
