/*
 * Decides under one lock whether a busy server is waited for, from the end of its wait and the
 * seconds already granted.
 */
#include "transfer/BusyBudget.h"

namespace qw {

std::optional<BusyBudget::Clock::duration> BusyBudget::claim(const std::string& server,
                                                             std::uint64_t seconds,
                                                             Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto known = waitEnds_.find(server);
    if (known != waitEnds_.end()) {
        // An ended wait stays in the map, so the server gets no second one before reset().
        if (now < known->second) return known->second - now;
        return std::nullopt;
    }
    // Subtracting cannot wrap, as spentSeconds_ never passes kPassSeconds. With 45 spent, a
    // request for 20 is refused and costs nothing.
    if (seconds > kPassSeconds - spentSeconds_) return std::nullopt;
    spentSeconds_ += seconds;
    waitEnds_.emplace(server, now + std::chrono::seconds(seconds));
    return std::chrono::seconds(seconds);
}

void BusyBudget::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    waitEnds_.clear();
    spentSeconds_ = 0;
}

}  // namespace qw
