#pragma once

#include <memory>

#include "dialog/DownloadView.h"

namespace qw {

// The download dialog's window on Windows: dialog template 124 run modally with
// DialogBoxParam. Other threads post their events to the window's message queue,
// which the modal loop pumps until the dialog ends; the controls are changed on the
// window's own thread only.
std::unique_ptr<DownloadView> makeWinDialogView();

}  // namespace qw
