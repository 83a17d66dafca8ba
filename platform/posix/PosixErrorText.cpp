#include <string.h>

#include <cerrno>
#include <cstring>

#include "base/Strings.h"
#include "platform/ErrorText.h"
#include "platform/Http.h"

namespace qw {
namespace {

struct ErrorWords {
    std::uint32_t code;
    unsigned words;  // string id
};

// Every code the curl client reports (CurlHttpClient.cpp), in WinInet's numbering.
constexpr ErrorWords kHttpErrorWords[] = {
    {kHttpErrorTimeout, IDS_HTTP_TIMEOUT},
    {kHttpErrorInternal, IDS_HTTP_INTERNAL},
    {kHttpErrorInvalidUrl, IDS_HTTP_INVALID_URL},
    {kHttpErrorUnrecognizedScheme, IDS_HTTP_UNRECOGNIZED_SCHEME},
    {kHttpErrorNameNotResolved, IDS_HTTP_NAME_NOT_RESOLVED},
    {kHttpErrorCannotConnect, IDS_HTTP_CANNOT_CONNECT},
    {kHttpErrorConnectionAborted, IDS_HTTP_CONNECTION_ABORTED},
    {kHttpErrorConnectionReset, IDS_HTTP_CONNECTION_RESET},
    {kHttpErrorHttpsToHttp, IDS_HTTP_HTTPS_TO_HTTP},
    {kHttpErrorHeaderNotFound, IDS_HTTP_HEADER_NOT_FOUND},
    {kHttpErrorInvalidHeader, IDS_HTTP_INVALID_HEADER},
    {kHttpErrorInvalidResponse, IDS_HTTP_INVALID_RESPONSE},
    {kHttpErrorRedirectFailed, IDS_HTTP_REDIRECT_FAILED},
    {kHttpErrorSecurity, IDS_HTTP_SECURITY},
};

// The system's codes that writing a file, opening one or entering a folder meets, in
// the string table so they are translated; the system's own (English) words serve
// for any other.
constexpr ErrorWords kOsErrorWords[] = {
    {EPERM, IDS_OS_EPERM},
    {ENOENT, IDS_OS_ENOENT},
    {EIO, IDS_OS_EIO},
    {ENOMEM, IDS_OS_ENOMEM},
    {EACCES, IDS_OS_EACCES},
    {EBUSY, IDS_OS_EBUSY},
    {EEXIST, IDS_OS_EEXIST},
    {EXDEV, IDS_OS_EXDEV},
    {ENOTDIR, IDS_OS_ENOTDIR},
    {EISDIR, IDS_OS_EISDIR},
    {EINVAL, IDS_OS_EINVAL},
    {ENFILE, IDS_OS_ENFILE},
    {EMFILE, IDS_OS_EMFILE},
    {ETXTBSY, IDS_OS_ETXTBSY},
    {EFBIG, IDS_OS_EFBIG},
    {ENOSPC, IDS_OS_ENOSPC},
    {EROFS, IDS_OS_EROFS},
    {EMLINK, IDS_OS_EMLINK},
    {ENAMETOOLONG, IDS_OS_ENAMETOOLONG},
    {ELOOP, IDS_OS_ELOOP},
    {EAGAIN, IDS_OS_EAGAIN},
    {EDQUOT, IDS_OS_EDQUOT},
    {ESTALE, IDS_OS_ESTALE},
};

template <std::size_t N>
std::string wordsFor(const ErrorWords (&table)[N], std::uint32_t code) {
    for (const ErrorWords& entry : table) {
        if (entry.code == code) return loadString(entry.words);
    }
    return std::string();
}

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
    if (code >= kFirstHttpError && code <= kLastHttpError) return wordsFor(kHttpErrorWords, code);
    // 0 is no error, and errno values are small; anything else is no OS error code.
    if (code == 0 || code > 4095) return std::string();
    const std::string words = wordsFor(kOsErrorWords, code);
    return words.empty() ? osDescription(code) : words;
}

}  // namespace qw
