#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "delta/RangeSource.h"

namespace qw {

class HttpConnection;

// The ranges of the file at `objectPath` on `connection`, fetched over HTTP, on the
// transfer's thread after it connected; `abort` stops a fetch. Nothing when this
// build has no such source (the transfer then fetches files whole).
std::unique_ptr<RangeSource> openHttpRangeSource(HttpConnection& connection,
                                                 const std::string& objectPath,
                                                 const std::atomic<bool>& abort);

}  // namespace qw
