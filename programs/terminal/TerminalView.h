#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "dialog/DownloadView.h"
#include "platform/Http.h"
#include "programs/terminal/TerminalModes.h"
#include "programs/terminal/TransferBlock.h"

namespace qw {

// The download dialog drawn on a terminal. On a terminal it is a block of six lines
// (caption, source, status, bar, time left, rate) redrawn in place, which stays on
// the screen once the download completed with a full bar, the size and the average
// rate; otherwise it writes one plain line whenever the status, source, caption or
// rate/time texts change, so logs stay readable. Ctrl-C and Esc are the Cancel command. Messages go
// to standard error.
//
// Other threads only post events; the block is drawn and the lines written in Show,
// on the thread that runs the view's loop.
class TerminalView : public DownloadView, private DialogPost, private DialogWindow {
  public:
    TerminalView();
    ~TerminalView() override;

    DialogPost& Events() override { return *this; }
    int RunModal(DialogLoop& loop) override;

    // The login prompt asks on the same terminal from the worker's thread: the view
    // running at that moment (if any) gives the terminal back to line input and stops
    // drawing until the prompt is answered, then draws a fresh block below it.
    static void SuspendActive();
    static void ResumeActive();

  private:
    void Post(DialogEvent event) override;
    void Show(const DownloadState& state) override;
    void ShowErrorBox(const std::string& text) override;
    void EndDialog(int result) override;

    // Without a terminal: the line of a text that changed to `text` (a text with no
    // label only when it is not empty); on a terminal the block shows it.
    void textChangedLocked(const std::string& label, const std::string& text);
    void drawLocked();
    void writeOut(const std::string& text);
    void enterKeyboardModeLocked();
    void leaveKeyboardModeLocked();
    bool escPressed();

    const bool terminal_;  // standard output is a terminal: draw the block
    const bool keyboard_;  // standard input is a terminal too: watch for Esc

    // The labels of the last two lines, padded to one width.
    const term::BlockLabels labels_;
    std::mutex mutex_;
    term::TransferBlock block_;
    bool drawn_ = false;
    bool suspended_ = false;          // a login prompt has the terminal
    bool keyboardActive_ = false;     // standard input is in key-by-key mode
    std::deque<DialogEvent> events_;  // posted, not yet handed to the loop

    // Touched by the user-interface thread only.
    bool ended_ = false;
    int result_ = IDCANCEL_RESULT;
    term::SavedTerminal savedTerminal_;
};

// The one line for a download that had already finished when its turn came: its
// file's name and size, in place of a block.
void showFinishedAhead(const std::string& fileName, std::uint64_t size);

// A new terminal view for each download dialog.
std::unique_ptr<DownloadView> makeTerminalView();

// `inner` wrapped so that the running view steps aside while it asks.
std::shared_ptr<LoginPrompt> makeViewAwareLoginPrompt(std::shared_ptr<LoginPrompt> inner);

}  // namespace qw
