/*
 * Lets a test run the update pass without a network or a player: downloads are answered from
 * scripts by URL, and the harness collects the errors, shortcut runs and download calls that
 * result. A test first scripts the index and its entries, may hold files open or make them
 * read-only, then calls run() and inspects the folder and the records. The pass works through the
 * file layer given to the harness, while the scripted downloads write through the system's. The
 * records add up over several runs of one harness.
 */
#include "tests/app/PassHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "app/UpdateApp.h"
#include "base/FileError.h"

namespace qw {

namespace test {

// A later call for the same URL replaces the script, so a test can change the answer between runs.
void ScriptedDownloader::serve(const std::string& url, const std::string& bytes, Hook after) {
    scripts_[url] = Script{true, bytes, std::move(after)};
}

// A default Script has ok false, so this, cancel() and a URL never scripted all end the same way
// in download().
void ScriptedDownloader::fail(const std::string& url) { scripts_[url] = Script{}; }

void ScriptedDownloader::cancel(const std::string& url) { scripts_[url] = Script{}; }

DownloadResult ScriptedDownloader::download(const FetchPlan& order, DownloadReport& report) {
    const std::string& url = order.url;
    const std::string& targetPath = order.targetPath;
    report = DownloadReport();
    const Sha256Digest* expected = order.expected ? &*order.expected : nullptr;
    // Recorded before anything can fail, so calls and checked stay in step and include downloads
    // that end in Cancel or Mismatch.
    calls.emplace_back(url, targetPath);
    checked.push_back(expected != nullptr);
    // Runs before the target is touched, so a hook can still change what the download will find
    // there.
    if (during_) during_(targetPath);
    // Like the dialog: the target is created anew (what held its name, unless it is
    // read-only, loses it) before anything is transferred; a target that cannot be
    // created ends the download.
    const std::optional<std::uint32_t> held = systemFileSystem().attributes(targetPath);
    // A folder or read-only file is left in place, and a failed removal is ignored: in each case
    // the open below decides whether the download can go on.
    if (held && !(*held & (kAttrDirectory | kAttrReadOnly))) {
        try {
            systemFileSystem().remove(targetPath);
        } catch (const FileError&) {
        }
    }
    FileOpenOptions options;
    options.access = FileAccess::Write;
    options.share = FileShare::Read;
    options.create = FileCreate::CreateAlways;
    OpenedFile target = systemFileSystem().open(targetPath, options);
    if (!target) return DownloadResult::Cancel;
    auto it = scripts_.find(url);
    // By now the target has been created, so a failed download leaves an empty file behind.
    if (it == scripts_.end() || !it->second.ok) return DownloadResult::Cancel;
    target.file->write(it->second.bytes.data(), it->second.bytes.size());
    // Closed before the check, so that neither the removal on a mismatch nor the `after` hook
    // meets a file this download still holds open.
    target.file->close();
    if (expected) {
        std::unique_ptr<Sha256> hasher = createSha256();
        hasher->update(it->second.bytes.data(), it->second.bytes.size());
        if (hasher->finish() != *expected) {
            systemFileSystem().remove(targetPath);
            return DownloadResult::Mismatch;
        }
    }
    // Reached only on success, once the bytes are written and match any expected hash.
    if (it->second.after) it->second.after(targetPath);
    return DownloadResult::Ok;
}

// The callbacks capture this harness and services refers to its members, so it has to stay where
// it was constructed.
PassHarness::PassHarness(FileSystem& files)
    : services{files,
               prompt,
               downloader,
               [this] { ++shortcutRuns; },
               [this](const std::string& text) { errors.push_back(text); },
               std::string()} {}

PassHarness::~PassHarness() { release(); }

void PassHarness::serveIndex(const std::vector<std::string>& lines, const std::string& eol,
                             bool lastLineEnded) {
    // Lines "A" and "B" with eol "\n" give "A\nB\n", or "A\nB" when lastLineEnded is false.
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || lastLineEnded) text += eol;
    }
    downloader.serve(kTestIndexUrl, text);
}

void PassHarness::hold(const std::string& path) {
    FileOpenOptions options;
    options.access = FileAccess::Read;
    options.share = FileShare::None;
    OpenedFile opened = systemFileSystem().open(path, options);
    // A failed assertion returns from here with nothing held, but the calling test goes on.
    ASSERT_TRUE(opened) << "cannot hold " << path;
    held_.push_back(std::move(opened.file));
}

void PassHarness::release() { held_.clear(); }

void PassHarness::setReadOnly(const std::string& path) {
    ASSERT_TRUE(systemFileSystem().setAttributes(path, kAttrReadOnly)) << path;
}

int PassHarness::run(const std::string& indexUrl) {
    // Each run gets a new application object, while the harness and its folder persist, so a
    // second run acts like another start of the program.
    CUpdateApp app(services, indexUrl.empty() ? kTestIndexUrl : indexUrl);
    initInstanceResult = app.InitInstance();
    return app.ExitStatus();
}

std::map<std::string, std::string> PassHarness::files() const {
    std::map<std::string, std::string> out;
    for (const std::string& name : listFiles(folder.path().string()))
        out[name] = readFile(folder.at(name));
    return out;
}

std::vector<std::string> PassHarness::entryTargets() const {
    std::vector<std::string> out;
    // The index is told apart by its target name, not its URL, so this also holds when run() is
    // given another address.
    for (const auto& call : downloader.calls)
        if (call.second != "index.idx") out.push_back(call.second);
    return out;
}

std::string bytesOf(std::size_t count, char fill) { return std::string(count, fill); }

}  // namespace test
}  // namespace qw
