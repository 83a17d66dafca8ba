#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/UpdateServices.h"
#include "platform/Files.h"
#include "tests/support/TestFiles.h"

namespace qw::test {

// The URL every pass in these tests fetches its index from (never contacted).
constexpr const char* kTestIndexUrl = "http://127.0.0.1/index.idx";

// A download dialog stand-in: for each URL it writes the given bytes into the target
// and reports Ok, or leaves the target empty and reports Cancel (failure and user
// abort look alike to the pass). URLs without a script fail.
class ScriptedDownloader : public Downloader {
  public:
    using Hook = std::function<void(const std::string& target)>;

    void serve(const std::string& url, const std::string& bytes, Hook after = nullptr);
    void fail(const std::string& url);
    void cancel(const std::string& url);
    // Runs during every download, before the target is written.
    void onEachDownload(Hook hook) { during_ = std::move(hook); }

    using Downloader::download;
    // Like the dialog, a download with an expected hash that the bytes do not match
    // removes the target and reports Mismatch.
    DownloadResult download(const FetchPlan& order, DownloadReport& report) override;

    // (url, target) of each download in order.
    std::vector<std::pair<std::string, std::string>> calls;
    // Whether each of them was given a hash to check.
    std::vector<bool> checked;

  private:
    struct Script {
        bool ok = false;
        std::string bytes;
        Hook after;
    };
    std::map<std::string, Script> scripts_;
    Hook during_;
};

class ScriptedPrompt : public QuestionPrompt {
  public:
    bool answer = false;
    std::vector<std::pair<std::string, std::string>> asked;  // (text, caption)

    bool askYesNo(const std::string& text, const std::string& caption) override {
        asked.emplace_back(text, caption);
        return answer;
    }
};

// One update pass in a fresh scratch folder entered as the current folder, with the
// real file layer and scripted dialogs.
class PassHarness {
  public:
    // `files` stands for the file layer the pass works through (the downloads are
    // written with the system's all the same).
    explicit PassHarness(FileSystem& files = systemFileSystem());
    ~PassHarness();

    // Serves `lines` as the index, separated by `eol`; the last one is followed by
    // `eol` too unless `lastLineEnded` is false.
    void serveIndex(const std::vector<std::string>& lines, const std::string& eol = "\n",
                    bool lastLineEnded = true);
    // Holds `path` open, not shared, until release() (a file "open in another program").
    void hold(const std::string& path);
    void release();
    void setReadOnly(const std::string& path);

    // Runs the pass through the application object; returns the exit status. A
    // non-empty `indexUrl` replaces the built-in one, as a front end may.
    int run(const std::string& indexUrl = "");

    // Every file of the folder with its contents.
    std::map<std::string, std::string> files() const;
    // Targets of the downloads after the index download.
    std::vector<std::string> entryTargets() const;

    ScratchFolder folder{true};
    ScriptedDownloader downloader;
    ScriptedPrompt prompt;
    int shortcutRuns = 0;
    // What the pass told the player through showError, in order.
    std::vector<std::string> errors;
    UpdateServices services;
    bool initInstanceResult = true;

  private:
    std::vector<std::unique_ptr<File>> held_;
};

std::string bytesOf(std::size_t count, char fill = 'o');

}  // namespace qw::test
