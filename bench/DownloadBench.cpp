// Runs one download through CHttpDownloadDlg and the platform's HTTP client with a
// silent view: download-bench <url> <target> [sha256]. With the hex SHA-256 given, the
// download is checked against it as it arrives. Exit code 0 when the file is complete
// (and matches).
#include <chrono>
#include <cstdio>
#include <string>

#include "base/Encoding.h"
#include "bench/SilentView.h"
#include "dialog/HttpDownloadDlg.h"
#include "platform/Files.h"
#include "platform/Http.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: download-bench <url> <target> [sha256]\n");
        return 2;
    }
    auto client = qw::createHttpClient();
    qw::bench::SilentView view;
    qw::FetchPlan request;
    request.url = argv[1];
    request.targetPath = argv[2];
    if (argc == 4) {
        qw::Sha256Digest expected{};
        if (!qw::fromLowerHex(argv[3], expected.data(), expected.size())) {
            std::fprintf(stderr, "not a SHA-256: %s\n", argv[3]);
            return 2;
        }
        request.expected = expected;
    }
    qw::CHttpDownloadDlg dialog(view, *client, qw::systemFileSystem(), std::move(request));
    const int result = dialog.DoModal();
    if (result != qw::IDOK_RESULT) {
        std::fprintf(stderr, "failed: %s%s\n", dialog.FailureText().c_str(),
                     dialog.HashMismatch() ? "the file does not match its SHA-256" : "");
        return 1;
    }
    // Durable, as a pass makes it before the file takes its name: the time this sync
    // waits is what the disk had left to write after the last byte came.
    const auto synced = std::chrono::steady_clock::now();
    qw::syncFile(qw::systemFileSystem(), argv[2]);
    std::fprintf(stderr, "sync %.3f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - synced).count());
    return 0;
}
