#pragma once

#include <memory>

#include "download/DownloadView.h"

namespace qw {

// The download dialog's window on Windows: dialog template 124 run modally with
// DialogBoxParam. Control changes made from the worker's thread go through
// SendMessage, which Windows carries out on the dialog's own thread while the worker
// waits; the modal loop keeps pumping messages until the done message ends it.
std::unique_ptr<DownloadView> makeWinDialogView();

}  // namespace qw
