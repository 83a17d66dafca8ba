#include "programs/windows/DialogBanner.h"

#include <algorithm>
#include <cmath>

namespace qw {
namespace {

// A 24-bit bitmap: without an alpha channel the static control shows the very bitmap
// it is given instead of a copy of its own.
HBITMAP makeBitmap(HDC reference, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(reference, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

}  // namespace

DialogBanner::~DialogBanner() {
    if (scaled_) DeleteObject(scaled_);
}

void DialogBanner::fit(HWND dialog, int controlId, int bitmapId, int heightDlu) {
    HWND control = GetDlgItem(dialog, controlId);
    HBITMAP art =
        static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(bitmapId),
                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!control || !art) {
        if (art) DeleteObject(art);
        return;
    }
    BITMAP artSize{};
    GetObjectA(art, sizeof artSize, &artSize);
    RECT client{}, area{0, 0, 0, heightDlu};
    GetClientRect(dialog, &client);
    MapDialogRect(dialog, &area);
    const int width = client.right, height = area.bottom;
    if (width <= 0 || height <= 0 || artSize.bmWidth <= 0 || artSize.bmHeight <= 0) {
        DeleteObject(art);
        return;
    }
    // The art is scaled evenly to the band's height, so the lettering keeps its
    // proportions and nothing of it is cut off. Its subject sits at the left and its
    // right edge is plain background: a wider dialog gets that edge drawn out to its
    // own width, a narrower one the art cut off at the right.
    const double scale = static_cast<double>(height) / artSize.bmHeight;
    const int artWidth = std::max(1, static_cast<int>(std::lround(artSize.bmWidth * scale)));
    const int drawnWidth = std::min(width, artWidth);
    const int sourceWidth = std::min<int>(
        artSize.bmWidth, std::max(1, static_cast<int>(std::lround(drawnWidth / scale))));

    HDC screen = GetDC(dialog);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    HBITMAP scaled = makeBitmap(screen, width, height);
    if (scaled) {
        HGDIOBJ oldFrom = SelectObject(from, art);
        HGDIOBJ oldTo = SelectObject(to, scaled);
        SetStretchBltMode(to, HALFTONE);
        SetBrushOrgEx(to, 0, 0, nullptr);
        StretchBlt(to, 0, 0, drawnWidth, height, from, 0, 0, sourceWidth, artSize.bmHeight,
                   SRCCOPY);
        if (drawnWidth < width)
            StretchBlt(to, drawnWidth, 0, width - drawnWidth, height, from, artSize.bmWidth - 1, 0,
                       1, artSize.bmHeight, SRCCOPY);
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    DeleteDC(from);
    DeleteDC(to);
    ReleaseDC(dialog, screen);
    DeleteObject(art);
    if (!scaled) return;

    // The control sizes itself to the bitmap it is given. The one it loaded from the
    // template is ours to delete once replaced.
    HGDIOBJ previous = reinterpret_cast<HGDIOBJ>(
        SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled)));
    if (previous && previous != scaled) DeleteObject(previous);
    SetWindowPos(control, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (scaled_) DeleteObject(scaled_);
    scaled_ = scaled;
}

}  // namespace qw
