#pragma once

#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace qw::e2e {

// The update server on QW_E2E_PORT, one for the whole test program: every suite
// serves through it, so none has to bind the port again after another let it go.
test::LoopbackServer& e2eServer();

// Whether an X display is there for the program's windows (the suites skip without).
bool hasXDisplay();

// Points the user's desktop folder at another folder while it lives (the shell reads
// it from the registry in every new process), then puts the old setting back.
class MovedDesktop {
  public:
    explicit MovedDesktop(const std::string& folder);
    ~MovedDesktop();
    MovedDesktop(const MovedDesktop&) = delete;
    MovedDesktop& operator=(const MovedDesktop&) = delete;

  private:
    struct Saved {
        std::string key;
        bool present = false;
        unsigned long type = 0;
        std::string value;
    };
    std::vector<Saved> saved_;
};

}  // namespace qw::e2e
