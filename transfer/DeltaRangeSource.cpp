/*
 * Makes the HTTP range source behind the RangeSource interface, so that callers need not include
 * HttpRangeSource.h.
 */
#include "transfer/DeltaRangeSource.h"

#include "transfer/HttpRangeSource.h"

namespace qw {

std::unique_ptr<RangeSource> openHttpRangeSource(HttpConnection& connection,
                                                 const std::string& objectPath,
                                                 const std::atomic<bool>& abort) {
    return std::make_unique<HttpRangeSource>(connection, objectPath, abort);
}

}  // namespace qw
