/*
 * Routes SIGINT by a state the download view sets. During a download the handler records the
 * interrupt and writes to a pipe that ends the view's poll, and takeInterrupt turns the record
 * into one cancel; in any other state it restores the terminal and exits. installInterruptHandler
 * comes first, as it makes both the pipe and the message.
 */
#include "programs/terminal/Interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/Strings.h"
#include "programs/terminal/Output.h"
#include "programs/terminal/TerminalModes.h"

namespace qw::term {
namespace {

enum State : int { kIdle = 0, kDownloading = 1, kAborting = 2 };

// Stays -1 if pipe() fails: poll skips a negative descriptor, so the view then notices an
// interrupt only at its timeout.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_state = kIdle;
volatile sig_atomic_t g_interrupted = 0;
// Not owned: the object has to stay alive until null is stored here.
std::atomic<const SavedTerminal*> g_terminal{nullptr};
// The handler's message, made before the handler is installed: the handler itself
// may only write.
std::string g_interruptedMessage;

void writeText(int fd, const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    term::writeAll(fd, text, length);
}

// Only async-signal-safe calls here: write, tcsetattr, _exit.
extern "C" void onInterrupt(int) {
    // write() may change errno, which the interrupted code could be about to read.
    int savedErrno = errno;
    if (g_state == kDownloading) {
        g_state = kAborting;
        g_interrupted = 1;
        char byte = 'i';
        (void)!::write(g_pipe[1], &byte, 1);
        errno = savedErrno;
        return;
    }
    if (const SavedTerminal* saved = g_terminal.load()) {
        ::tcsetattr(saved->fd, TCSANOW, &saved->modes);
        writeText(STDOUT_FILENO, "\x1b[?25h\n");
    }
    term::writeAll(STDERR_FILENO, g_interruptedMessage.data(), g_interruptedMessage.size());
    ::_exit(130);
}

}  // namespace

void installInterruptHandler() {
    g_interruptedMessage = "Quellwind: " + loadString(IDS_INTERRUPTED) + "\n";
    // Non-blocking, so a full pipe cannot hold up the handler and draining stops once it is empty.
    if (g_pipe[0] < 0 && ::pipe(g_pipe) == 0) {
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

int wakeReadFd() { return g_pipe[0]; }

void wake() {
    char byte = 'w';
    (void)!::write(g_pipe[1], &byte, 1);
}

bool takeInterrupt() {
    char buffer[64];
    // Drained before the flag is read: the handler raises the flag before it writes, so a drained
    // byte never hides its interrupt.
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    bool interrupted = g_interrupted != 0;
    g_interrupted = 0;
    return interrupted;
}

void setDownloadActive(bool active) {
    g_state = active ? kDownloading : kIdle;
    // A Ctrl-C nobody took must not cancel the next download.
    if (!active) g_interrupted = 0;
}

void setAborting() { g_state = kAborting; }

void rememberTerminal(const SavedTerminal* saved) { g_terminal.store(saved); }

}  // namespace qw::term
