#pragma once

#include <cstdint>

namespace qw {

// The pace both HTTP clients hold a transfer to, so that a server trickling a byte now
// and then (each one in time for the receive time-out) cannot hold the pass for ever.
// Time runs in windows of `seconds`: a window that brings `bytesPerSecond * seconds`
// bytes ends there and the next one starts; one that runs its full length with fewer
// breaks the transfer off. A steady link a little above the pace starts a new window
// every so often and is never cut. Ticks are milliseconds (tickCount()); the
// arithmetic is unsigned, so their wrap does no harm.
class LowSpeedWatch {
  public:
    // Either value 0: no watch.
    LowSpeedWatch(std::uint32_t bytesPerSecond, std::uint32_t seconds)
        : windowBytes_(static_cast<std::uint64_t>(bytesPerSecond) * seconds),
          windowMs_(static_cast<std::uint64_t>(seconds) * 1000) {}

    // A window starts now (after the connection is made, after each send).
    void start(std::uint32_t now) {
        start_ = now;
        bytes_ = 0;
    }

    // `bytes` arrived at `now` (0 when only time passed); false when the window has run
    // its length below the pace.
    bool keepsPace(std::uint64_t bytes, std::uint32_t now) {
        if (windowBytes_ == 0 || windowMs_ == 0) return true;
        bytes_ += bytes;
        if (bytes_ >= windowBytes_) {
            start(now);
            return true;
        }
        return static_cast<std::uint32_t>(now - start_) < windowMs_;
    }

    // How long a read may still wait for bytes before the window is over, in
    // milliseconds (at least 1); `limit` when there is no watch or it is shorter.
    std::uint32_t waitLeft(std::uint32_t now, std::uint32_t limit) const {
        if (windowBytes_ == 0 || windowMs_ == 0) return limit;
        const std::uint64_t spent = static_cast<std::uint32_t>(now - start_);
        const std::uint64_t left = spent < windowMs_ ? windowMs_ - spent : 1;
        return left < limit ? static_cast<std::uint32_t>(left) : limit;
    }

  private:
    std::uint64_t windowBytes_;
    std::uint64_t windowMs_;
    std::uint32_t start_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace qw
