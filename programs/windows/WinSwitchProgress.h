#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "programs/windows/DialogBanner.h"
#include "release/SwitchProgress.h"

namespace qw {

// A release switch that lasts shows a small window of its own: the banner, the
// switch's line and a bar of its steps. Most switches are over in a moment, so the
// window appears only once `after` has passed. The switch runs on the window's
// thread: the window paints between the steps, and it has no Cancel (a switch half
// done is taken back or finished, never left).
class WinSwitchProgress : public SwitchProgress {
  public:
    explicit WinSwitchProgress(std::chrono::milliseconds after = std::chrono::seconds(1));
    ~WinSwitchProgress() override;
    WinSwitchProgress(const WinSwitchProgress&) = delete;
    WinSwitchProgress& operator=(const WinSwitchProgress&) = delete;

    void started(const std::string& text) override;
    void advanced(std::size_t unit, std::size_t units) override;
    void ended() override;

    // The window while it shows; none before `after` and after the end.
    HWND window() const { return window_; }

  private:
    void show(std::size_t units);

    std::chrono::milliseconds after_;
    std::chrono::steady_clock::time_point start_;
    std::string text_;
    HWND window_ = nullptr;
    DialogBanner banner_;
};

}  // namespace qw
