// The start of the pass: the application object, the stale loader script and the
// shortcut question.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/UpdateApp.h"
#include "tests/app/PassHarness.h"

namespace qw {
namespace {

using test::PassHarness;
using test::writeFile;

// An index with nothing but its header lists no files, so this pass has nothing to install.
// InitInstance returns false even here, where the pass went well; success has to be read from
// ExitStatus.
TEST(StartupTest, TheApplicationObjectRunsOnePassAndGivesItsStatus) {
    PassHarness pass;
    pass.serveIndex({"QUELLWIND_HEADER"});
    CUpdateApp app(pass.services, test::kTestIndexUrl);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.ExitStatus(), 0);
    EXPECT_EQ(pass.prompt.asked.size(), 1u);
}

TEST(StartupTest, QuestionAndShortcuts) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        PassHarness pass;
        pass.prompt.answer = yes;
        // After the header a file takes three lines: URL, local path and size in bytes. The served
        // body "A" is one byte long, which agrees with the listed 1.
        pass.serveIndex({"QUELLWIND_HEADER", "http://127.0.0.1/a.txt", "a.txt", "1"});
        pass.downloader.serve("http://127.0.0.1/a.txt", "A");

        EXPECT_EQ(pass.run(), 0);
        EXPECT_FALSE(pass.initInstanceResult);
        // ASSERT, since the next checks index into asked.
        ASSERT_EQ(pass.prompt.asked.size(), 1u);
        EXPECT_EQ(pass.prompt.asked[0].first,
                  "(Re)Create Desktop Icons for Painkiller Shortcuts (Recommended)");
        EXPECT_EQ(pass.prompt.asked[0].second, "Quellwind");
        EXPECT_EQ(pass.shortcutRuns, yes ? 1 : 0);
        // The rest of the pass is the same after either answer.
        ASSERT_EQ(pass.downloader.calls.size(), 2u);
        EXPECT_EQ(pass.downloader.calls[0],
                  (std::pair<std::string, std::string>{test::kTestIndexUrl, "index.idx"}));
        // The whole folder is compared, so an index.idx left behind by the pass would fail here.
        EXPECT_EQ(pass.files(), (std::map<std::string, std::string>{{"a.txt", "A"}}));
    }
}

TEST(StartupTest, AnIndexUrlGivenToTheApplicationReplacesTheBuiltInOne) {
    const std::string mirror = "http://mirror.example/mod/index.idx";
    PassHarness pass;
    pass.downloader.serve(mirror, "QUELLWIND_HEADER\nhttp://127.0.0.1/a.txt\na.txt\n1\n");
    pass.downloader.serve("http://127.0.0.1/a.txt", "A");
    EXPECT_EQ(pass.run(mirror), 0);
    // Exactly two downloads, the mirror's index and a.txt, so the harness's usual index URL was
    // not tried as well.
    ASSERT_EQ(pass.downloader.calls.size(), 2u);
    EXPECT_EQ(pass.downloader.calls[0], (std::pair<std::string, std::string>{mirror, "index.idx"}));
    EXPECT_EQ(pass.files(), (std::map<std::string, std::string>{{"a.txt", "A"}}));
}

// Each pair holds the script's state before the pass and whether the pass is expected to delete
// it.
TEST(StartupTest, StaleLoaderScript) {
    enum class Script { Present, ReadOnly, Held, Absent };
    const std::pair<Script, bool> cases[] = {
        {Script::Present, true},
        {Script::ReadOnly, false},
        {Script::Held, false},
        {Script::Absent, false},
    };
    for (const auto& [script, deleted] : cases) {
        SCOPED_TRACE(static_cast<int>(script));
        PassHarness pass;
        std::filesystem::create_directory(pass.folder.at("LScripts"));
        // A neighbour that has to survive: the script alone may go, not its folder.
        writeFile(pass.folder.at("LScripts/other.lua"), "keep");
        if (script != Script::Absent) writeFile(pass.folder.at("LScripts/loader.lua"), "stale");
        if (script == Script::ReadOnly) pass.setReadOnly("LScripts\\loader.lua");
        if (script == Script::Held) pass.hold("LScripts\\loader.lua");
        pass.serveIndex({"QUELLWIND_HEADER"});

        EXPECT_EQ(pass.run(), 0);
        // The hold lasts through the whole run and is let go only before the folder is inspected.
        pass.release();
        // The pass goes on whatever became of the script.
        EXPECT_EQ(pass.prompt.asked.size(), 1u);
        EXPECT_EQ(pass.downloader.calls.size(), 1u);
        EXPECT_TRUE(test::fileExists(pass.folder.at("LScripts/other.lua")));
        // Left over only if it was there and could not be deleted. Absent also has deleted false,
        // so without the first condition the test would expect a file that was never written.
        EXPECT_EQ(test::fileExists(pass.folder.at("LScripts/loader.lua")),
                  script != Script::Absent && !deleted);
    }
}

}  // namespace
}  // namespace qw
