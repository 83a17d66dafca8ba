#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qw {

class HttpRequest;

// The body of one range answer, read as the multipart format needs it: lines of a
// bounded length and runs of a counted number of bytes. A body that ends early, runs
// past its announced length, or a raised abort flag ends every call with false.
class RangeBodyReader {
  public:
    // `received` counts the body bytes taken from the network; `announced` is the
    // answer's Content-Length, when it gave one.
    RangeBodyReader(HttpRequest& request, const std::atomic<bool>& abort, std::uint64_t& received,
                    std::optional<std::uint64_t> announced);

    // One line without its end ("\r\n" or "\n", or the end of the body). The line and its end count
    // against `budget`, and a line that would exhaust it fails: a part head may not go on without
    // end.
    bool line(std::string& text, std::size_t& budget);
    // The next `count` bytes, handed to `take` piece by piece (false from it stops).
    bool bytes(std::uint64_t count, const std::function<bool(const char*, std::size_t)>& take);
    // Passes over what is left, at most `limit` bytes, and tells whether the body
    // ended there, as long as it said it would.
    bool endsWithin(std::size_t limit);

  private:
    // False at the end of the body (`ended_` then set) or on a failure.
    bool fill();

    HttpRequest& request_;
    const std::atomic<bool>& abort_;
    std::uint64_t& received_;
    std::optional<std::uint64_t> announced_;
    std::uint64_t taken_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

}  // namespace qw
