/*
 * Compares two states member by member through tuples of references; ProgressModel drops equal
 * states, so a member missing from fields() could change unseen.
 */
#include "dialog/DownloadState.h"

#include <tuple>

namespace qw {
namespace {

auto fields(const DownloadState& s) {
    return std::tie(s.status, s.statusCount, s.source, s.caption, s.barUpper, s.barPosition, s.rate,
                    s.timeLeft, s.animation, s.cancelEnabled, s.finishedSize, s.finishedRate);
}

}  // namespace

bool DownloadState::operator==(const DownloadState& other) const {
    return fields(*this) == fields(other);
}

}  // namespace qw
