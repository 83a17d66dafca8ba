/*
 * Provides no range source: openHttpRangeSource ignores its arguments and returns null.
 */
#include "download/DeltaRangeSource.h"

namespace qw {

std::unique_ptr<RangeSource> openHttpRangeSource(HttpConnection&, const std::string&,
                                                 const std::atomic<bool>&) {
    return nullptr;
}

}  // namespace qw
