#pragma once

#include <functional>
#include <string>

#include "platform/Sha256.h"

namespace qw {

class FileSystem;

// Modal result of a download. Mismatch: the whole file arrived but its SHA-256 was not
// the expected one; the target has been removed.
enum class DownloadResult { Ok, Cancel, Mismatch };

// Runs one download dialog modally: fetches `url` into `targetPath`. Ok means the
// file has been written completely (and, when `expected` is given, its SHA-256,
// taken as the bytes arrived, is that one); Cancel means failure or user abort, and
// the target is then absent or empty.
class Downloader {
  public:
    virtual ~Downloader() = default;
    virtual DownloadResult download(const std::string& url, const std::string& targetPath,
                                    const Sha256Digest* expected) = 0;
    DownloadResult download(const std::string& url, const std::string& targetPath) {
        return download(url, targetPath, nullptr);
    }
};

// The one question of the run: a modal Yes/No box with the warning icon.
class QuestionPrompt {
  public:
    virtual ~QuestionPrompt() = default;
    virtual bool askYesNo(const std::string& text, const std::string& caption) = 0;
};

// What the update pass stands on; the front ends fill it in, tests put fakes in.
struct UpdateServices {
    FileSystem& files;
    QuestionPrompt& prompt;
    Downloader& downloader;
    std::function<void()> createLauncherShortcuts;
    // Tells the player why an update or a file was refused: an error box on Windows,
    // standard error on Linux.
    std::function<void(const std::string& text)> showError;
    // The base64 line of the minisign public key the index must be signed with
    // (QUELLWIND_PUBLIC_KEY); empty: no signature is asked for.
    std::string publicKey;
};

}  // namespace qw
