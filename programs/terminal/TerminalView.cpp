/*
 * Runs a download dialog on standard output. RunModal polls the keyboard and the wake-up pipe,
 * hands cancels and posted events to the DialogLoop, and returns the result EndDialog stored. Show
 * compares a new state with the block kept from the last one, then redraws it in place on a
 * terminal or prints the changed texts as lines elsewhere. A login prompt suspends the active view
 * while it asks. mutex_ guards the block, the event queue and the keyboard mode; where both locks
 * are held, g_activeMutex is taken first.
 */
#include "programs/terminal/TerminalView.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/Strings.h"
#include "dialog/DialogLoop.h"
#include "programs/terminal/Interrupts.h"
#include "programs/terminal/Output.h"
#include "programs/terminal/TerminalText.h"
#include "transfer/TransferTexts.h"

namespace qw {
namespace {

// blockLines has to give exactly this many lines, because drawLocked moves the cursor up by this
// count before it overwrites them.
constexpr int kBlockLines = 6;
// How often the loop wakes up to turn the busy sign while nothing else happens.
constexpr int kTickMilliseconds = 200;

// An unset TERM still counts as a terminal.
bool isTerminal(int fd) {
    if (!::isatty(fd)) return false;
    const char* type = std::getenv("TERM");
    return type == nullptr || std::strcmp(type, "dumb") != 0;
}

// A reported width of 10 or less, 0 included, is not believed and becomes 80.
std::size_t terminalColumns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 10) return size.ws_col;
    return 80;
}

// RunModal clears g_active under this mutex before it returns, so a prompt that has found the view
// finishes with it first.
std::mutex g_activeMutex;
TerminalView* g_active = nullptr;

class ViewAwareLoginPrompt : public LoginPrompt {
  public:
    explicit ViewAwareLoginPrompt(std::shared_ptr<LoginPrompt> inner) : inner_(std::move(inner)) {}
    bool askLogin(const LoginQuestion& question, std::string& user,
                  std::string& password) override {
        // The saved modes have to be back before the question: the view's own modes switch off
        // echo and line input, and its redraws would overwrite the prompt.
        TerminalView::SuspendActive();
        bool answered = inner_->askLogin(question, user, password);
        TerminalView::ResumeActive();
        return answered;
    }

  private:
    std::shared_ptr<LoginPrompt> inner_;
};

}  // namespace

std::shared_ptr<LoginPrompt> makeViewAwareLoginPrompt(std::shared_ptr<LoginPrompt> inner) {
    return std::make_shared<ViewAwareLoginPrompt>(std::move(inner));
}

void TerminalView::SuspendActive() {
    std::lock_guard<std::mutex> active(g_activeMutex);
    if (g_active == nullptr) return;
    std::lock_guard<std::mutex> lock(g_active->mutex_);
    g_active->suspended_ = true;
    g_active->leaveKeyboardModeLocked();
}

void TerminalView::ResumeActive() {
    std::lock_guard<std::mutex> active(g_activeMutex);
    if (g_active == nullptr) return;
    std::lock_guard<std::mutex> lock(g_active->mutex_);
    // Cleared first, since enterKeyboardModeLocked and drawLocked both return at once while it is
    // set.
    g_active->suspended_ = false;
    g_active->enterKeyboardModeLocked();
    g_active->drawn_ = false;  // the prompt's lines sit where the block was
    g_active->drawLocked();
}

TerminalView::TerminalView()
    : terminal_(isTerminal(STDOUT_FILENO)),
      keyboard_(terminal_ && ::isatty(STDIN_FILENO)),
      labels_(term::loadBlockLabels()) {
    block_.caption = loadString(IDS_APP_TITLE);
}

TerminalView::~TerminalView() {
    // Covers a RunModal left by an exception, which would skip its own restoring of the modes.
    std::lock_guard<std::mutex> lock(mutex_);
    leaveKeyboardModeLocked();
}

int TerminalView::RunModal(DialogLoop& loop) {
    ended_ = false;
    result_ = IDCANCEL_RESULT;
    // Drops wake-ups and a Ctrl-C left from before, so they cannot cancel this download.
    term::takeInterrupt();
    term::setDownloadActive(true);
    {
        std::lock_guard<std::mutex> active(g_activeMutex);
        g_active = this;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
        enterKeyboardModeLocked();
        drawLocked();
    }

    // mutex_ is free here and at each Deliver: the loop gets this view and may call Show or Post,
    // which lock it themselves.
    loop.Opened(*this);
    while (!ended_) {
        bool watchKeys;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            watchKeys = keyboardActive_;
        }
        // When keys are not watched only the pipe is polled, and the second entry's revents keeps
        // its 0.
        pollfd fds[2] = {{term::wakeReadFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, watchKeys ? 2 : 1, terminal_ ? kTickMilliseconds : 1000);

        // The pipe is emptied before the events are taken: one posted after the swap leaves its
        // byte behind, and the next poll returns at once.
        bool cancel = term::takeInterrupt();
        std::deque<DialogEvent> events;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Keys typed for a login prompt are the prompt's.
            if (keyboardActive_ && (fds[1].revents & POLLIN) && escPressed()) cancel = true;
            events.swap(events_);
            if (terminal_ && block_.playing && !suspended_) {
                ++block_.spin;
                drawLocked();
            }
        }
        if (cancel) {
            // Esc does not pass through the signal handler, so the state moves on here; from now
            // on a Ctrl-C ends the program.
            term::setAborting();
            loop.Deliver(DialogEvent::Cancel, *this);
        }
        // The whole batch is delivered, even when one of its events ends the dialog.
        for (DialogEvent event : events) loop.Deliver(event, *this);
    }
    loop.Closed();

    {
        std::lock_guard<std::mutex> active(g_activeMutex);
        g_active = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        leaveKeyboardModeLocked();
    }
    term::setDownloadActive(false);
    return result_;
}

void TerminalView::EndDialog(int result) {
    result_ = result;
    ended_ = true;
}

void TerminalView::Post(DialogEvent event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Queued before the wake-up; the other way round, the loop could drain the byte, find no
        // event and sleep until its timeout.
        events_.push_back(event);
    }
    term::wake();
}

void TerminalView::textChangedLocked(const std::string& label, const std::string& text) {
    if (!terminal_ && (!label.empty() || !text.empty())) writeOut(label + text + "\n");
}

void TerminalView::Show(const DownloadState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The window's own caption until the dialog gives one.
    if (!state.caption.empty() && state.caption != block_.caption)
        textChangedLocked("", block_.caption = state.caption);
    // The assignment inside the call updates the block and passes on the new text, so a log gets a
    // line only when a text changes.
    if (state.source != block_.source) textChangedLocked("", block_.source = state.source);
    if (state.status != block_.status) textChangedLocked("", block_.status = state.status);
    if (state.rate != block_.rate) textChangedLocked(labels_.rate, block_.rate = state.rate);
    if (state.timeLeft != block_.timeLeft)
        textChangedLocked(labels_.timeLeft, block_.timeLeft = state.timeLeft);
    // An unset upper end keeps the earlier range, while the position is taken every time.
    if (state.barUpper) block_.range = *state.barUpper;
    block_.position = state.barPosition;
    block_.playing = state.animation == DownloadState::Animation::Playing;
    // A log keeps its lines as they were: the finished block is for the terminal.
    if (!state.finishedSize.empty()) {
        block_.finished = true;
        block_.size = state.finishedSize;
        block_.averageRate = state.finishedRate;
    }
    if (terminal_) drawLocked();
}

void TerminalView::ShowErrorBox(const std::string& text) { term::printError(text); }

void TerminalView::drawLocked() {
    if (!terminal_ || suspended_) return;
    const std::size_t columns = terminalColumns();
    std::string out;
    // A draw leaves the cursor on the line below the block, so going up kBlockLines reaches its
    // first line. A first draw, or one after a prompt, starts where the cursor stands.
    if (drawn_) out += "\x1b[" + std::to_string(kBlockLines) + "A";
    for (const std::string& line : term::blockLines(block_, labels_, columns))
        out += "\r\x1b[2K" + term::fitToColumns(line, columns) + "\n";
    drawn_ = true;
    writeOut(out);
}

void TerminalView::writeOut(const std::string& text) { term::writeAll(STDOUT_FILENO, text); }

void TerminalView::enterKeyboardModeLocked() {
    // Entering twice would save the already changed modes as the ones to restore.
    if (!keyboard_ || keyboardActive_ || suspended_) return;
    savedTerminal_.fd = STDIN_FILENO;
    if (::tcgetattr(STDIN_FILENO, &savedTerminal_.modes) != 0) return;
    termios raw = savedTerminal_.modes;
    raw.c_lflag &= ~(ICANON | ECHO);  // keys arrive one by one, unseen; Ctrl-C still signals
    // With both at 0 a read returns at once even without a key, so escPressed cannot block while
    // mutex_ is held.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Registered before the modes change, so a Ctrl-C between the two steps still finds what to
    // restore.
    term::rememberTerminal(&savedTerminal_);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        term::rememberTerminal(nullptr);
        return;
    }
    keyboardActive_ = true;
    writeOut("\x1b[?25l");  // hide the cursor while the block is redrawn
}

void TerminalView::leaveKeyboardModeLocked() {
    if (!keyboardActive_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal_.modes);
    // Forgotten only once the modes are back, for the same reason.
    term::rememberTerminal(nullptr);
    keyboardActive_ = false;
    writeOut("\x1b[?25h");
}

// A lone Esc byte; the longer sequences that start with Esc (arrow keys, function
// keys) arrive in one read and are not the Esc key.
bool TerminalView::escPressed() {
    // An up arrow, typically 0x1B 0x5B 0x41, gives n = 3 and does not count. Other keys are read
    // and dropped.
    char keys[32];
    ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
    return n == 1 && keys[0] == 0x1B;
}

// Writes a plain line without the view's mutex or block, so it does not fit between two redraws of
// a block.
void showFinishedAhead(const std::string& fileName, std::uint64_t size) {
    term::writeAll(STDOUT_FILENO,
                   loadFormatted(IDS_FINISHED_AHEAD, {fileName, formatSize(size)}) + "\n");
}

std::unique_ptr<DownloadView> makeTerminalView() { return std::make_unique<TerminalView>(); }

}  // namespace qw
