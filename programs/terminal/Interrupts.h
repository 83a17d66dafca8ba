#pragma once

// Ctrl-C for the terminal program. While a download view runs, the first Ctrl-C is
// the Cancel command (delivered to the view's loop through a self-pipe); a second one
// while that download is aborting, or any Ctrl-C outside a download, ends the program
// at once (exit status 130) without touching files further.
namespace qw::term {

// Installs the SIGINT handler and makes the self-pipe. Call once, before threads start.
void installInterruptHandler();

// The read end of the self-pipe: readable when an interrupt or a wake-up is pending.
int wakeReadFd();
// Makes wakeReadFd() readable; callable from any thread.
void wake();
// Empties the pipe; true when a Ctrl-C arrived since the last call.
bool takeInterrupt();

// A download view starts or ends (Ctrl-C cancels it) ...
void setDownloadActive(bool active);
// ... or its download is aborting already (the next Ctrl-C ends the program).
void setAborting();

// The terminal modes to put back before the program ends from the handler (the view
// turns off echo and line input while it watches for Esc). Null forgets them.
struct SavedTerminal;
void rememberTerminal(const SavedTerminal* saved);

}  // namespace qw::term
