#pragma once

#include <functional>
#include <string>

namespace qw {

class FileSystem;

// Modal result of a download.
enum class DownloadResult { Ok, Cancel };

// Runs one download dialog modally: fetches `url` into `targetPath`. Ok means the
// file has been written completely; Cancel means failure or user abort, and the
// target is then absent or empty.
class Downloader {
  public:
    virtual ~Downloader() = default;
    virtual DownloadResult download(const std::string& url, const std::string& targetPath) = 0;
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
};

}  // namespace qw
