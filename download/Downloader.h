#pragma once

#include <string>

#include "platform/Sha256.h"

namespace qw {

// Modal result of a download. Mismatch: the whole file arrived but its SHA-256 was not
// the expected one; the target has been removed.
enum class DownloadResult { Ok, Cancel, Mismatch };

// Runs one download dialog modally: fetches `url` into `targetPath`. Ok means the
// file has been written completely (and, when `expected` is given, its SHA-256,
// taken as the bytes arrived, is that one); Cancel means failure or user abort, and
// the target is then absent or empty. The update pass downloads through this; the
// dialog's downloader (DialogDownloader.h) and the tests' fakes implement it.
class Downloader {
  public:
    virtual ~Downloader() = default;
    virtual DownloadResult download(const std::string& url, const std::string& targetPath,
                                    const Sha256Digest* expected) = 0;
    DownloadResult download(const std::string& url, const std::string& targetPath) {
        return download(url, targetPath, nullptr);
    }
};

}  // namespace qw
