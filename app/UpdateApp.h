#pragma once

#include <string>

#include "app/UpdateServices.h"

namespace qw {

// The application object: one update pass inside InitInstance, then exit. The front
// end makes it over the services it set up and the URL of the index (the one the
// program was built with, or one its user named: a mirror, a test server).
class CUpdateApp {
  public:
    CUpdateApp(UpdateServices& services, std::string indexUrl);

    // Runs the whole pass; always false (there is no main window, so no message loop
    // follows).
    bool InitInstance();
    // 0: pass completed and every out-of-date entry was brought up to date;
    // 1: at least one entry was not; 2: the index could not be downloaded or read.
    int ExitStatus() const { return exitStatus_; }

  private:
    UpdateServices& services_;
    std::string indexUrl_;
    int exitStatus_ = 0;
};

}  // namespace qw
