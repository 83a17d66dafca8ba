/*
 * Gives an existing window its icons and its place on the screen.
 */
#include "programs/windows/DialogFrame.h"

#include <utility>

#include "programs/windows/DialogResources.h"

namespace qw {

void setProgramIcons(HWND window) {
    for (const auto& [which, metric] :
         {std::pair{ICON_SMALL, SM_CXSMICON}, std::pair{ICON_BIG, SM_CXICON}}) {
        const int size = GetSystemMetrics(metric);
        // LR_SHARED leaves the icon owned by the system, so nothing here destroys it.
        HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resources::kIcon),
                                 IMAGE_ICON, size, size, LR_SHARED);
        if (icon) SendMessageW(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
}

void centreOnWorkArea(HWND window) {
    RECT work{}, box{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window, &box);
    // The work area may not start at zero, so its corner is added: from 0 to 1920, a window 400
    // wide lands at 760.
    const int x = work.left + ((work.right - work.left) - (box.right - box.left)) / 2;
    const int y = work.top + ((work.bottom - work.top) - (box.bottom - box.top)) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace qw
