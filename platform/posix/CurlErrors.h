#pragma once

#include <curl/curl.h>

#include <cstdint>

// How the Linux HTTP client reports a failure the way platform/Http.h asks: the
// failing call returns false or nothing, and the calling thread's last error says why,
// in WinInet's numbers.
namespace qw::posix {

// Keeps `code` as the calling thread's last error; always false, so a failing call can
// return it.
bool failWith(std::uint32_t code);

// The calling thread's last error.
std::uint32_t lastHttpError();

// The WinInet number that says what curl's `code` says.
std::uint32_t mapCurlError(CURLcode code);

}  // namespace qw::posix
