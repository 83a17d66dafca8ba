#pragma once

#include <cstddef>
#include <string>

namespace qw {

// How a front end with windows shows a release switch (ReleaseSwitch.h) while it runs
// on the pass's thread: its line once, then each unit of its work as it begins (of how
// many), then its end. Every call comes from that thread, between the steps.
class SwitchProgress {
  public:
    virtual ~SwitchProgress() = default;
    virtual void started(const std::string& text) = 0;
    virtual void advanced(std::size_t unit, std::size_t units) = 0;
    virtual void ended() = 0;
};

}  // namespace qw
