#pragma once

#include <windows.h>

namespace qw {

// The banner across the top of a dialog, drawn to the dialog's own size. The art is a
// fixed number of pixels wide, while the dialog's width follows its font (dialog
// units): Windows, Wine and each screen resolution give different widths.
class DialogBanner {
  public:
    DialogBanner() = default;
    ~DialogBanner();
    DialogBanner(const DialogBanner&) = delete;
    DialogBanner& operator=(const DialogBanner&) = delete;

    // Shows resource bitmap `bitmapId` in the static control `controlId` of `dialog`,
    // across the dialog's client width and `heightDlu` dialog units high: scaled evenly
    // to that height, then cut off at the right or its right edge drawn out to the
    // width. The scaled bitmap lives as long as this object, which must outlive the
    // dialog's window.
    void fit(HWND dialog, int controlId, int bitmapId, int heightDlu);

  private:
    HBITMAP scaled_ = nullptr;
};

}  // namespace qw
