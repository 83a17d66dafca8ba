#pragma once

// A download view that shows nothing: the benchmarks measure the transfer, not the
// drawing.
#include <cstdio>

#include "dialog/QueuedDialogView.h"

namespace qw::bench {

class SilentView : public qw::QueuedDialogView {
  protected:
    void Show(const qw::DownloadState&) override {}
    void ShowErrorBox(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
};

}  // namespace qw::bench
