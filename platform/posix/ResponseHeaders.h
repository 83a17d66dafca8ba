#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/Http.h"

namespace qw::posix {

// The header lines of a response as curl hands them over one by one, a redirect's and
// an interim answer's too: each status line starts the fields afresh, so what is kept
// is the last response's.
class ResponseHeaders {
  public:
    enum class Line {
        Status,  // a status line: a response starts
        Field,   // a field, kept or not
        End,     // the blank line after the fields
    };

    // One line with its line end, as the header callback gets it.
    Line take(const char* data, std::size_t size);

    // The status code's text from the status line ("" when it had none).
    const std::string& statusText() const { return statusText_; }
    // Whether the status line was HTTP/2's ("HTTP/2 200").
    bool http2() const { return http2_; }
    // The Content-Length text; null when the response had none.
    const std::string* contentLength() const {
        return hasContentLength_ ? &contentLength_ : nullptr;
    }
    // The value of `header`; null when the response had none, or one that could not
    // be sent back in a request line.
    const std::string* value(HttpHeader header) const;
    // The Location field as sent ("" when none).
    const std::string& location() const { return location_; }

  private:
    struct Kept {
        bool present = false;
        std::string value;
    };
    // In the order of HttpHeader.
    static constexpr std::array<const char*, 6> kKeptNames = {
        "ETag:",        "Last-Modified:", "Content-Range:",
        "Retry-After:", "Content-Type:",  "Accept-Ranges:"};

    std::string statusText_;
    bool http2_ = false;
    bool hasContentLength_ = false;
    std::string contentLength_;
    std::string location_;
    std::array<Kept, kKeptNames.size()> kept_;
};

// A Location field's URL: as it is when absolute, else resolved against `base`, the
// URL that answered with it.
std::string resolveLocation(const std::string& location, const std::string& base);

}  // namespace qw::posix
