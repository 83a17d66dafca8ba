#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace qw::e2e {

using namespace std::chrono_literals;

// Calls `probe` every 50 ms until it is true or `timeout` has passed.
bool waitFor(const std::function<bool()>& probe, std::chrono::milliseconds timeout);

// One run of the program under test (both paths UTF-8), started in a folder as a user
// would start it from there, with its top-level windows found by process.
class ProgramRun {
  public:
    ProgramRun(const std::string& program, const std::string& folder);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return process_ != nullptr; }
    // The exit status, or -1 when the program has not ended within `timeout`.
    int waitExit(std::chrono::milliseconds timeout);
    bool running() const;

    // The program's visible top-level window that `match` accepts, waiting up to
    // `timeout`; null when none came.
    HWND findWindow(const std::function<bool(HWND)>& match, std::chrono::milliseconds timeout);
    // The Yes/No question box and the download dialog.
    HWND findQuestion(std::chrono::milliseconds timeout);
    HWND findDownloadDialog(std::chrono::milliseconds timeout);

  private:
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
};

// A window's text, read through WM_GETTEXT (works across processes), in this
// process's code page.
std::string windowText(HWND window);
std::string itemText(HWND dialog, int id);
// The same as UTF-8, whatever the code page: for texts of other languages.
std::string windowTextUtf8(HWND window);
std::string itemTextUtf8(HWND dialog, int id);
// The texts of a message box: every static control's text, joined (UTF-8).
std::string messageBoxText(HWND box);
// The child window of `dialog` that shows `text` (UTF-8; a label without an id), or
// null.
HWND childWithText(HWND dialog, const std::string& text);
// Whether a label's text fits on one line of its width, measured in the face the
// download dialog's template names ("MS Shell Dlg", 8 points); a label too narrow
// wraps and loses its last words.
bool labelFits(HWND label);

// Clicks a dialog's button as the mouse would (BM_CLICK).
void clickButton(HWND dialog, int id);

// Captures the window as it shows on the screen into a 24-bit BMP file.
bool saveScreenshot(HWND window, const std::string& bmpPath);

// The Windows form of a path the build gives in Unix form (Wine's drive Z: is /).
std::string windowsPath(const std::string& path);

}  // namespace qw::e2e
