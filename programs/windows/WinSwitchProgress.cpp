/*
 * Keeps a dialog back until a switch has run for a while, then moves its bar from step to step.
 * started() stores the text and the time, advanced() opens the window once `after_` has passed,
 * sets the bar and drains the message queue, and ended() destroys the window. A null window_ means
 * nothing is on screen. started() has to come before advanced(), as the wait is measured from
 * start_.
 */
#include "programs/windows/WinSwitchProgress.h"

#include <commctrl.h>

#include "base/Strings.h"
#include "platform/win32/WideText.h"
#include "programs/windows/DialogFrame.h"
#include "programs/windows/DialogResources.h"

namespace qw {
namespace {

using namespace resources;

INT_PTR CALLBACK SwitchDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    // Closing it would not stop the switch: the close box and Alt+F4 do nothing.
    if (message == WM_CLOSE) return TRUE;
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Lets the window paint and move between two steps of the switch.
void pumpMessages(HWND window) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Not ours to take: it ends the program's loop once the pass is over.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        // IsDialogMessageW dispatches what it handles itself, so such a message must not reach
        // DispatchMessageW a second time.
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

WinSwitchProgress::WinSwitchProgress(std::chrono::milliseconds after) : after_(after) {}

WinSwitchProgress::~WinSwitchProgress() { ended(); }

void WinSwitchProgress::started(const std::string& text) {
    text_ = text;
    start_ = std::chrono::steady_clock::now();
}

void WinSwitchProgress::advanced(std::size_t unit, std::size_t units) {
    // The time is looked at only when a step is reported, so one long step delays the window past
    // `after_`.
    if (!window_ && std::chrono::steady_clock::now() - start_ >= after_) show(units);
    if (!window_) return;
    SendDlgItemMessageW(window_, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(unit), 0);
    pumpMessages(window_);
}

void WinSwitchProgress::ended() {
    if (!window_) return;
    DestroyWindow(window_);
    window_ = nullptr;
}

void WinSwitchProgress::show(std::size_t units) {
    window_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSwitchDialog),
                                 nullptr, &SwitchDialogProc, 0);
    // Without a window the switch goes on unseen, and the next advanced() tries again.
    if (!window_) return;
    SetWindowTextW(window_, win32::toWide(loadString(IDS_APP_TITLE)).c_str());
    setProgramIcons(window_);
    banner_.fit(window_, kBanner, kBannerBitmap, kBannerHeightDlu);
    SetDlgItemTextW(window_, kStatusLine, win32::toWide(text_).c_str());
    SendDlgItemMessageW(window_, kProgressBar, PBM_SETRANGE32, 0, static_cast<LPARAM>(units));
    centreOnWorkArea(window_);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
}

}  // namespace qw
