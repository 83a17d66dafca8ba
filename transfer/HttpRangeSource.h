#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "delta/RangeSource.h"

namespace qw {

class HttpConnection;
class RangeDelivery;

// Ranges of one file on a web server, fetched with "Range: bytes=a-b,c-d,..." GETs
// over the given connection (its keep-alive serves them all). Several ranges go in
// one request, as many as fit one header line; a server that answers such a request
// with 416 or 501, or with 200 while it says it sends ranges (Accept-Ranges: bytes),
// gets one range per request from then on. A server that ignores Range (200 to a
// single range, or to several without saying it sends ranges) gives the whole file
// instead, sent once. Anything else (another status, a broken or hostile answer, the
// abort flag) fails the fetch.
class HttpRangeSource : public RangeSource {
  public:
    HttpRangeSource(HttpConnection& connection, std::string objectPath,
                    const std::atomic<bool>& abort);

    Result fetch(const std::vector<ByteRange>& ranges, std::uint64_t fileSize,
                 RangeSink& sink) override;
    std::uint64_t bytesReceived() const override { return received_; }

  private:
    enum class Answer { Delivered, RefusedSeveral, WholeFile, Failed };

    // One request for `batch` (as "a-b,..." in `text`), read into `delivery`.
    Answer ask(const std::vector<ByteRange>& batch, const std::string& text,
               RangeDelivery& delivery);

    HttpConnection& connection_;
    std::string objectPath_;
    const std::atomic<bool>& abort_;
    std::uint64_t received_ = 0;
    // Set once the server refused a request for several ranges: it is not asked so
    // again.
    bool oneRangePerRequest_ = false;
};

}  // namespace qw
