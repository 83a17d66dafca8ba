// Linux failure texts describe their error codes: the system's words for errno
// values, short ones of our own for the HTTP client's WinInet-style codes.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/ErrorText.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

TEST(PosixErrorText, DescribesOsAndHttpClientCodes) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {ENOSPC, "No space left on device"},
        {EACCES, "Permission denied"},
        {EFBIG, "File too large"},
        {kHttpErrorTimeout, "Timed out"},
        {kHttpErrorNameNotResolved, "Server name not resolved"},
        {kHttpErrorCannotConnect, "Cannot connect to the server"},
        {kHttpErrorConnectionAborted, "Connection aborted"},
        {kHttpErrorSecurity, "Secure connection failed"},
        // No error, a number no errno reaches, and WinInet codes the client never gives.
        {0, ""},
        {4000, ""},
        {12000, ""},
        {12999, ""},
        {0xFFFFFFFFu, ""},
    };
    for (const auto& [code, words] : cases) {
        EXPECT_EQ(describeErrorCode(code), words) << code;
    }
}

TEST(PosixErrorText, EveryHttpClientCodeHasWords) {
    for (std::uint32_t code :
         {kHttpErrorTimeout, kHttpErrorInternal, kHttpErrorInvalidUrl, kHttpErrorUnrecognizedScheme,
          kHttpErrorNameNotResolved, kHttpErrorCannotConnect, kHttpErrorConnectionAborted,
          kHttpErrorConnectionReset, kHttpErrorHttpsToHttp, kHttpErrorHeaderNotFound,
          kHttpErrorInvalidHeader, kHttpErrorInvalidResponse, kHttpErrorRedirectFailed,
          kHttpErrorSecurity}) {
        EXPECT_NE(describeErrorCode(code), "") << code;
    }
}

TEST(PosixErrorText, DescribesWhatTheFileLayerReports) {
    test::ScratchFolder dir;
    FileOpenOptions options;
    options.access = FileAccess::Write;
    options.create = FileCreate::CreateAlways;
    const OpenedFile opened = systemFileSystem().open(dir.at("missing/target.bin"), options);
    ASSERT_FALSE(opened);
    EXPECT_EQ(describeErrorCode(opened.error), "No such file or directory");
}

}  // namespace
}  // namespace qw
