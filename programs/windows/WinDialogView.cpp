#include "programs/windows/WinDialogView.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>

#include "base/Strings.h"
#include "download/HttpDownloadDlg.h"
#include "platform/win32/WideText.h"
#include "programs/windows/DialogBanner.h"

namespace qw {
namespace {

// Numbers fixed by the resource script.
constexpr int kDialogTemplate = 124;
constexpr int kIconResource = 122;
constexpr int kAnimationClip = 126;
constexpr int kBannerBitmap = 133;
constexpr int kStatusLine = 1001;
constexpr int kSourceLine = 1002;
constexpr int kProgressBar = 1003;
constexpr int kTimeLeftLine = 1004;
constexpr int kRateLine = 1005;
constexpr int kAnimation = 1000;
constexpr int kBanner = 1006;
constexpr int kBannerHeightDlu = 31;  // the band above the first text line

constexpr UINT WM_DOWNLOAD_DONE = WM_APP + 1;

class WinDialogView : public DownloadView {
  public:
    int RunModal(CHttpDownloadDlg& dialog) override {
        dialog_ = &dialog;
        // A Unicode window: its texts show whole whatever the system's code page.
        const INT_PTR result = DialogBoxParamW(module(), MAKEINTRESOURCEW(kDialogTemplate), nullptr,
                                               &DialogProc, reinterpret_cast<LPARAM>(this));
        window_ = nullptr;
        dialog_ = nullptr;
        // -1: the window could not be made at all, which counts as a failed download.
        return result == -1 ? IDCANCEL_RESULT : static_cast<int>(result);
    }

    void EndDialog(int result) override { ::EndDialog(window_, result); }

    void SetStatusText(const std::string& text) override { setItemText(kStatusLine, text); }
    void SetSourceText(const std::string& text) override { setItemText(kSourceLine, text); }
    void SetTimeLeftText(const std::string& text) override { setItemText(kTimeLeftLine, text); }
    void SetRateText(const std::string& text) override { setItemText(kRateLine, text); }
    void SetCaption(const std::string& text) override {
        SetWindowTextW(window_, win32::toWide(text).c_str());
    }

    void SetProgressRange(std::uint32_t upper) override {
        SendDlgItemMessageW(window_, kProgressBar, PBM_SETRANGE32, 0, static_cast<LPARAM>(upper));
    }
    void SetProgressPosition(std::uint32_t position) override {
        SendDlgItemMessageW(window_, kProgressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }

    void OpenAnimation() override {
        SendDlgItemMessageW(window_, kAnimation, ACM_OPENW, reinterpret_cast<WPARAM>(module()),
                            reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(kAnimationClip)));
    }
    void PlayAnimation() override {
        // From the first to the last frame, repeating without end.
        SendDlgItemMessageW(window_, kAnimation, ACM_PLAY, static_cast<WPARAM>(-1),
                            MAKELPARAM(0, 0xFFFF));
    }
    void StopAnimation() override { SendDlgItemMessageW(window_, kAnimation, ACM_STOP, 0, 0); }

    void DisableCancel() override { EnableWindow(GetDlgItem(window_, IDCANCEL), FALSE); }

    void ShowErrorBox(const std::string& text) override {
        MessageBoxW(window_, win32::toWide(text).c_str(),
                    win32::toWide(loadString(IDS_APP_TITLE)).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }

    void PostDone(bool failed) override {
        PostMessageW(window_, WM_DOWNLOAD_DONE, failed ? 1 : 0, 0);
    }

  private:
    static HINSTANCE module() { return GetModuleHandleW(nullptr); }

    void setItemText(int id, const std::string& text) {
        SetDlgItemTextW(window_, id, win32::toWide(text).c_str());
    }

    // The window's small and large icons, so the caption and task bar show the
    // program's icon rather than the default one.
    void setIcons() {
        for (const auto& [which, metric] :
             {std::pair{ICON_SMALL, SM_CXSMICON}, std::pair{ICON_BIG, SM_CXICON}}) {
            const int size = GetSystemMetrics(metric);
            HANDLE icon = LoadImageW(module(), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size,
                                     size, LR_SHARED);
            if (icon) SendMessageW(window_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
        }
    }

    // There is no owner window to centre on: put the dialog in the middle of the
    // work area, where the user is looking.
    void centre() {
        RECT work{}, box{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        GetWindowRect(window_, &box);
        const int x = work.left + ((work.right - work.left) - (box.right - box.left)) / 2;
        const int y = work.top + ((work.bottom - work.top) - (box.bottom - box.top)) / 2;
        SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_COMMAND:
                // The Cancel button, Esc, and Enter (Cancel is the default button).
                if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
                    dialog_->OnCancel();
                    return TRUE;
                }
                return FALSE;
            case WM_CLOSE:
                // FALSE lets the dialog manager's default close run.
                return dialog_->OnClose() ? FALSE : TRUE;
            case WM_DOWNLOAD_DONE:
                SetWindowLongPtrW(window_, DWLP_MSGRESULT,
                                  dialog_->OnDownloadDone(static_cast<unsigned long>(wParam),
                                                          static_cast<long>(lParam)));
                return TRUE;
            case WM_DESTROY:
                // Waits for the worker; it has posted the done message as its last act,
                // so it reports nothing more that this thread would have to carry out.
                dialog_->OnDestroy();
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
            self->setIcons();
            self->banner_.fit(window, kBanner, kBannerBitmap, kBannerHeightDlu);
            self->centre();
            // Starts the worker; may end the dialog before it is ever shown.
            self->dialog_->OnInitDialog();
            return TRUE;  // the default focus, on Cancel
        }
        auto* self = reinterpret_cast<WinDialogView*>(GetWindowLongPtrW(window, DWLP_USER));
        return self && self->dialog_ ? self->handle(message, wParam, lParam) : FALSE;
    }

    CHttpDownloadDlg* dialog_ = nullptr;
    DialogBanner banner_;
    // Read by the worker's thread for its SendMessage calls.
    std::atomic<HWND> window_{nullptr};
};

}  // namespace

std::unique_ptr<DownloadView> makeWinDialogView() { return std::make_unique<WinDialogView>(); }

}  // namespace qw
