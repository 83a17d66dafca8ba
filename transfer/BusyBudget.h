#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qw {

// The waits a pass grants busy servers (a 503 or 429 with Retry-After), shared by all
// its transfers, which ask from their own threads. Each server is waited out once: the
// first busy answer starts its wait, and a transfer that hears the same server busy
// while that wait runs waits for its end with it, at no further cost. All the waits of
// a pass together last at most kPassSeconds; past that, or once a server's wait is
// over, a busy answer fails as any other (the transfer goes on to its next mirror, or
// the file waits for the next start). Without that, a pass over many mirrors and files
// could wait minutes on each.
class BusyBudget {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t kPassSeconds = 60;

    // How long a transfer waits before asking `server` (host and port) again, which
    // asked for `seconds` at `now`; nothing when it is not waited.
    std::optional<Clock::duration> claim(const std::string& server, std::uint64_t seconds,
                                         Clock::time_point now);
    // Forgets every wait granted: the next pass begins.
    void reset();

  private:
    std::mutex mutex_;
    // When each server's wait ends (or ended).
    std::map<std::string, Clock::time_point> waitEnds_;
    std::uint64_t spentSeconds_ = 0;
};

}  // namespace qw
