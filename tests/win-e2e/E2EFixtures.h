#pragma once

#include <string>
#include <vector>

namespace qw::e2e {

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
