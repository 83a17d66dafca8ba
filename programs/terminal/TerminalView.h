#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "download/DownloadView.h"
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
// The worker thread calls the text and bar operations directly: each one updates the
// view under its lock and draws before it returns.
class TerminalView : public DownloadView {
  public:
    TerminalView();
    ~TerminalView() override;

    int RunModal(CHttpDownloadDlg& dialog) override;
    void EndDialog(int result) override;

    void SetStatusText(const std::string& text) override;
    void SetSourceText(const std::string& text) override;
    void SetTimeLeftText(const std::string& text) override;
    void SetRateText(const std::string& text) override;
    void SetCaption(const std::string& text) override;
    void SetProgressRange(std::uint32_t upper) override;
    void SetProgressPosition(std::uint32_t position) override;
    void OpenAnimation() override;
    void PlayAnimation() override;
    void StopAnimation() override;
    void DisableCancel() override;
    void ShowFinished(const std::string& size, const std::string& averageRate) override;
    void ShowErrorBox(const std::string& text) override;
    void PostDone(bool failed) override;

    // The login prompt asks on the same terminal from the worker's thread: the view
    // running at that moment (if any) gives the terminal back to line input and stops
    // drawing until the prompt is answered, then draws a fresh block below it.
    static void SuspendActive();
    static void ResumeActive();

  private:
    enum class Line { Caption, Source, Status, TimeLeft, Rate };

    void setText(Line line, std::string& field, const std::string& text);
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
    bool cancelEnabled_ = true;
    bool suspended_ = false;       // a login prompt has the terminal
    bool keyboardActive_ = false;  // standard input is in key-by-key mode
    std::deque<bool> done_;        // queued done messages (failed or not)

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
