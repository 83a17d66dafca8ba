#include "programs/windows/WinDialogView.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>

#include "base/Strings.h"
#include "dialog/DialogLoop.h"
#include "platform/win32/WideText.h"
#include "programs/windows/DialogBanner.h"
#include "programs/windows/DialogFrame.h"
#include "programs/windows/DialogResources.h"

namespace qw {
namespace {

using namespace resources;
constexpr int kDialogTemplate = kDownloadDialog;

// Carries a DialogEvent posted from any thread to the window's own.
constexpr UINT WM_DIALOG_EVENT = WM_APP + 1;

// Other threads only post to the window; the controls change in Show, on the
// window's own thread.
class WinDialogView : public DownloadView, private DialogPost, private DialogWindow {
  public:
    DialogPost& Events() override { return *this; }

    int RunModal(DialogLoop& loop) override {
        loop_ = &loop;
        shown_ = DownloadState();
        // A Unicode window: its texts show whole whatever the system's code page.
        const INT_PTR result = DialogBoxParamW(module(), MAKEINTRESOURCEW(kDialogTemplate), nullptr,
                                               &DialogProc, reinterpret_cast<LPARAM>(this));
        window_ = nullptr;
        loop_ = nullptr;
        // -1: the window could not be made at all, which counts as a failed download.
        return result == -1 ? IDCANCEL_RESULT : static_cast<int>(result);
    }

  private:
    // Any thread: the window's message queue keeps the events in order.
    void Post(DialogEvent event) override {
        PostMessageW(window_, WM_DIALOG_EVENT, static_cast<WPARAM>(event), 0);
    }

    void EndDialog(int result) override { ::EndDialog(window_, result); }

    // Touches only what changed since the state shown before. The finished size and
    // rate are for views that stay on the screen: this dialog closes at once.
    void Show(const DownloadState& state) override {
        if (state.statusCount != shown_.statusCount) setItemText(kStatusLine, state.status);
        if (state.source != shown_.source) setItemText(kSourceLine, state.source);
        if (state.caption != shown_.caption)
            SetWindowTextW(window_, win32::toWide(state.caption).c_str());
        if (state.barUpper != shown_.barUpper && state.barUpper)
            SendDlgItemMessageW(window_, kProgressBar, PBM_SETRANGE32, 0,
                                static_cast<LPARAM>(*state.barUpper));
        if (state.barPosition != shown_.barPosition)
            SendDlgItemMessageW(window_, kProgressBar, PBM_SETPOS,
                                static_cast<WPARAM>(state.barPosition), 0);
        if (state.rate != shown_.rate) setItemText(kRateLine, state.rate);
        if (state.timeLeft != shown_.timeLeft) setItemText(kTimeLeftLine, state.timeLeft);
        if (state.animation != shown_.animation) showAnimation(shown_.animation, state.animation);
        if (state.cancelEnabled != shown_.cancelEnabled)
            EnableWindow(GetDlgItem(window_, IDCANCEL), state.cancelEnabled ? TRUE : FALSE);
        shown_ = state;
    }

    void ShowErrorBox(const std::string& text) override {
        MessageBoxW(window_, win32::toWide(text).c_str(),
                    win32::toWide(loadString(IDS_APP_TITLE)).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }

    static HINSTANCE module() { return GetModuleHandleW(nullptr); }

    void setItemText(int id, const std::string& text) {
        SetDlgItemTextW(window_, id, win32::toWide(text).c_str());
    }

    void showAnimation(DownloadState::Animation before, DownloadState::Animation now) {
        using Animation = DownloadState::Animation;
        if (before == Animation::Closed)
            SendDlgItemMessageW(window_, kAnimation, ACM_OPENW, reinterpret_cast<WPARAM>(module()),
                                reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kAnimationClip)));
        if (now == Animation::Playing) {
            // From the first to the last frame, repeating without end.
            SendDlgItemMessageW(window_, kAnimation, ACM_PLAY, static_cast<WPARAM>(-1),
                                MAKELPARAM(0, 0xFFFF));
        } else if (before == Animation::Playing) {
            SendDlgItemMessageW(window_, kAnimation, ACM_STOP, 0, 0);
        }
    }

    // The window's small and large icons, so the caption and task bar show the
    // program's icon rather than the default one.
    INT_PTR handle(UINT message, WPARAM wParam) {
        switch (message) {
            case WM_COMMAND:
                // The Cancel button, Esc, and Enter (Cancel is the default button).
                if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
                    loop_->Deliver(DialogEvent::Cancel, *this);
                    return TRUE;
                }
                return FALSE;
            case WM_CLOSE:
                // FALSE lets the dialog manager's default close run.
                return loop_->Deliver(DialogEvent::Close, *this) ? FALSE : TRUE;
            case WM_DIALOG_EVENT:
                loop_->Deliver(static_cast<DialogEvent>(wParam), *this);
                SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
                return TRUE;
            case WM_DESTROY:
                // Waits for the worker; it has posted the done message as its last act
                // and never waits for this thread, so the wait ends.
                loop_->Closed();
                return FALSE;
            default:
                return FALSE;
        }
    }

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            auto* self = reinterpret_cast<WinDialogView*>(lParam);
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            self->window_ = window;
            setProgramIcons(window);
            self->banner_.fit(window, kBanner, kBannerBitmap, kBannerHeightDlu);
            centreOnWorkArea(window);
            // Starts the worker; may end the dialog before it is ever shown.
            self->loop_->Opened(*self);
            return TRUE;  // the default focus, on Cancel
        }
        auto* self = reinterpret_cast<WinDialogView*>(GetWindowLongPtrW(window, DWLP_USER));
        return self && self->loop_ ? self->handle(message, wParam) : FALSE;
    }

    DialogLoop* loop_ = nullptr;
    DialogBanner banner_;
    // What the window shows now; on the window's thread only.
    DownloadState shown_;
    // Read by the posting threads.
    std::atomic<HWND> window_{nullptr};
};

}  // namespace

std::unique_ptr<DownloadView> makeWinDialogView() { return std::make_unique<WinDialogView>(); }

}  // namespace qw
