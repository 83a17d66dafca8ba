#include <string.h>

#include <cstring>

#include "platform/ErrorText.h"
#include "platform/Http.h"

namespace qw {
namespace {

struct HttpErrorWords {
    std::uint32_t code;
    const char* words;
};

// Every code the curl client reports (CurlHttpClient.cpp), in WinInet's numbering.
constexpr HttpErrorWords kHttpErrorWords[] = {
    {kHttpErrorTimeout, "Timed out"},
    {kHttpErrorInternal, "Internal error of the HTTP client"},
    {kHttpErrorInvalidUrl, "Invalid URL"},
    {kHttpErrorUnrecognizedScheme, "URL scheme not supported"},
    {kHttpErrorNameNotResolved, "Server name not resolved"},
    {kHttpErrorCannotConnect, "Cannot connect to the server"},
    {kHttpErrorConnectionAborted, "Connection aborted"},
    {kHttpErrorConnectionReset, "Connection reset"},
    {kHttpErrorHttpsToHttp, "Redirected from HTTPS to plain HTTP"},
    {kHttpErrorHeaderNotFound, "Header not found in the response"},
    {kHttpErrorInvalidResponse, "Invalid response from the server"},
    {kHttpErrorRedirectFailed, "Too many redirects"},
    {kHttpErrorSecurity, "Secure connection failed"},
};

constexpr std::uint32_t kFirstHttpError = 12000;
constexpr std::uint32_t kLastHttpError = 12999;

// strerror_r comes in two shapes: the GNU one returns the text, the XSI one fills
// the buffer and returns a status.
[[maybe_unused]] const char* textOf(const char* gnuResult, const char*) { return gnuResult; }
[[maybe_unused]] const char* textOf(int xsiResult, const char* buffer) {
    return xsiResult == 0 ? buffer : "";
}

std::string osDescription(std::uint32_t code) {
    char buffer[256] = "";
    // strerror_r, not strerror: the download worker composes its texts on its own thread.
    const char* text = textOf(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
    // An unknown number gets a made-up text that only repeats it.
    if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0) return std::string();
    return text;
}

}  // namespace

std::string describeErrorCode(std::uint32_t code) {
    if (code >= kFirstHttpError && code <= kLastHttpError) {
        for (const HttpErrorWords& entry : kHttpErrorWords) {
            if (entry.code == code) return entry.words;
        }
        return std::string();
    }
    // 0 is no error, and errno values are small; anything else is no OS error code.
    if (code == 0 || code > 4095) return std::string();
    return osDescription(code);
}

}  // namespace qw
