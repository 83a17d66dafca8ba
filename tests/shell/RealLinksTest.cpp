// The five launcher shortcuts written by the platform's real shell into a scratch
// desktop and read back by the platform's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Trace.h"
#include "platform/Shell.h"
#include "shell/Shortcut.h"
#include "tests/shell/LinkReader.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

using test::LinkReadBack;

// The real shell with the desktop moved to a folder of the test's choosing.
class MovedDesktop : public ShellServices {
  public:
    // Takes the folder as it is and does not check that it exists, which lets a test point the
    // desktop at a missing folder.
    explicit MovedDesktop(std::string desktop) : desktop_(std::move(desktop)) {}
    bool programPath(std::string& path) override { return real_.programPath(path); }
    bool specialFolderPath(int folderId, std::string& path) override {
        // Other folder ids still go to the real shell; only the desktop is redirected, and its
        // look-up then succeeds every time.
        if (folderId != kDesktopFolder) return real_.specialFolderPath(folderId, path);
        path = desktop_;
        return true;
    }
    std::unique_ptr<ShellLink> createShellLink() override { return real_.createShellLink(); }
    LinkFiles* linkFiles() override { return real_.linkFiles(); }
    std::string fileNamePart(const std::string& path) const override {
        return real_.fileNamePart(path);
    }
    char separator() const override { return real_.separator(); }

  private:
    // Refers to the shared platform services and does not own them. Program path, links and
    // file-name rules all come from there, so the links are written by the real code.
    ShellServices& real_ = systemShellServices();
    std::string desktop_;
};

// A link's name without ".lnk", and the fields it should give when read back.
struct ExpectedLink {
    std::string name;
    LinkReadBack fields;
};

// The table of the five shortcuts for the running test program.
std::vector<ExpectedLink> expectedLinks() {
    ShellServices& shell = systemShellServices();
    std::string program;
    EXPECT_TRUE(shell.programPath(program));
    const std::string sep(1, shell.separator());
    // Cutting the file name's length off the end leaves the separator in place: "/opt/t/tests"
    // less the 5 characters of "tests" is "/opt/t/".
    const std::string folder =
        program.substr(0, program.size() - shell.fileNamePart(program).size());
    const std::string exe = folder + ".." + sep + "Bin" + sep + "Painkiller.exe";
    const std::string bin = folder + ".." + sep + "Bin";
    const std::string doc = bin + sep + "BrakkelDocumentation.ZIP";
    // The values stand in the order path, arguments, working folder, description, icon path, icon
    // index. The first working folder drops the trailing separator that the folder carries.
    return {
        {"Check For Brakkel Updates",
         {program, "", folder.substr(0, folder.size() - 1), "Brakkel", "", 0}},
        {"Play Brakkel Mod", {exe, "-lscripts torvane.pak", bin, "Brakkel", exe, 0}},
        {"Play Original PK", {exe, "-lscripts LScripts.pak", bin, "Brakkel", exe, 0}},
        {"Run Brakkel Dedicated Server",
         {exe, "-dedicated -config config.ini -lscripts Torvane.pak", bin, "Brakkel", exe, 0}},
        {"Brakkel Documentation", {doc, "", bin, "Brakkel", exe, 0}},
    };
}

void printListing(const std::string& name, const LinkReadBack& link) {
    std::printf(
        "%s.lnk\n  path:        %s\n  arguments:   %s\n  working dir: %s\n"
        "  description: %s\n  icon:        %s,%d\n",
        name.c_str(), link.path.c_str(), link.arguments.c_str(), link.workingFolder.c_str(),
        link.description.c_str(), link.iconPath.c_str(), link.iconIndex);
}

// Checks the folder's whole content first and then each link. The ASSERT inside ends only this
// function, so a calling test goes on after such a failure.
void expectFiveLinks(const test::ScratchFolder& desktop, bool print) {
    std::vector<std::string> names;
    for (const ExpectedLink& e : expectedLinks()) names.push_back(e.name + ".lnk");
    // The comparison depends on order, and the table is in the order of writing, so the names are
    // sorted first. Comparing the full list also catches stray files.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(test::listFiles(desktop.path().string()), names);

    for (const ExpectedLink& e : expectedLinks()) {
        SCOPED_TRACE(e.name);
        LinkReadBack link;
        std::string error;
        ASSERT_TRUE(test::readLink(desktop.at(e.name + ".lnk"), link, error)) << error;
        if (print) printListing(e.name, link);
        // Only the target passes through storedTarget, which lets a platform's reader return it in
        // another form than the one given. The other fields must come back unchanged.
        EXPECT_EQ(link.path, test::storedTarget(e.fields.path));
        EXPECT_EQ(link.arguments, e.fields.arguments);
        EXPECT_EQ(link.workingFolder, e.fields.workingFolder);
        EXPECT_EQ(link.description, e.fields.description);
        EXPECT_EQ(link.iconPath, e.fields.iconPath);
        EXPECT_EQ(link.iconIndex, e.fields.iconIndex);
    }
}

// The second run meets the files of the first. The same five names and fields must result, so
// existing links neither block a save nor lead to extra files.
TEST(RealShortcuts, FiveLauncherLinksReadBackAndAreReplacedOnTheSecondRun) {
    test::ScratchFolder desktop;
    MovedDesktop shell(desktop.path().string());
    CreateLauncherShortcuts(shell);
    expectFiveLinks(desktop, true);
    CreateLauncherShortcuts(shell);
    expectFiveLinks(desktop, false);
}

TEST(RealShortcuts, SaveReplacesAnyFileOfThatName) {
    test::ScratchFolder desktop;
    // The old file is not a link at all and is long, so a save that overwrote only its beginning
    // would leave a tail of x's behind the new data.
    test::writeFile(desktop.at("Foo.lnk"), std::string(5000, 'x'));
    MovedDesktop shell(desktop.path().string());
    ShortcutArguments arguments;
    arguments.Set("-a");
    ASSERT_TRUE(CreateShortCut(shell, arguments, desktop.at("t.exe"), "Foo", "", kDesktopFolder,
                               "first", "", 0));
    // The same argument object is set again, so the second text must replace the first: "-b" is
    // expected below, not "-a-b".
    arguments.Set("-b");
    ASSERT_TRUE(CreateShortCut(shell, arguments, desktop.at("t.exe"), "Foo", "", kDesktopFolder,
                               "second", "", 0));
    LinkReadBack link;
    std::string error;
    ASSERT_TRUE(test::readLink(desktop.at("Foo.lnk"), link, error)) << error;
    EXPECT_EQ(link.arguments, "-b");
    EXPECT_EQ(link.description, "second");
    // One entry in the folder means that no temporary or renamed file was left next to the link.
    EXPECT_EQ(test::listFiles(desktop.path().string()), std::vector<std::string>{"Foo.lnk"});
}

TEST(RealShortcuts, RefusedOrFailedSavesWriteNothingAndSaySo) {
    test::ScratchFolder desktop;
    // Must exist before the calls, since it can only record traces made while it is in place.
    test::TraceRecorder traces;
    ShortcutArguments arguments;
    // Short enough for the file system, too long for the 260-unit link path.
    const std::string longName(259 - desktop.path().string().size() - 4, 'n');
    MovedDesktop shell(desktop.path().string());
    EXPECT_FALSE(
        CreateShortCut(shell, arguments, "t.exe", longName, "", kDesktopFolder, "d", "", 0));
    // This folder is never created. The name is short, so the failure comes from saving and not
    // from the length of the path.
    MovedDesktop missing(desktop.at("missing"));
    EXPECT_FALSE(
        CreateShortCut(missing, arguments, "t.exe", "Foo", "", kDesktopFolder, "d", "", 0));
    EXPECT_TRUE(test::listFiles(desktop.path().string()).empty());
    const std::string failed = "Lnk NOT Written! CreateShortCut(...) failed!\n";
    // Both failures give the same text, once each; the trace does not tell an overlong path from a
    // failed save.
    EXPECT_EQ(traces.texts(), (std::vector<std::string>{failed, failed}));
}

TEST(RealShortcuts, ALinkPathThatJustFitsIsWritten) {
    test::ScratchFolder desktop;
    ShortcutArguments arguments;
    // One character less than in the refused case. For a folder path of 30 characters the name has
    // 224, and 30 + 1 separator + 224 + 4 for ".lnk" makes 259, which leaves one of the 260 units
    // for the terminator. The refused name makes 260. The folder path may have at most 254
    // characters, or the unsigned subtraction wraps.
    const std::string name(259 - desktop.path().string().size() - 5, 'n');
    MovedDesktop shell(desktop.path().string());
    EXPECT_TRUE(CreateShortCut(shell, arguments, "t.exe", name, "", kDesktopFolder, "d", "", 0));
    EXPECT_EQ(test::listFiles(desktop.path().string()).size(), 1u);
}

TEST(RealShortcuts, TheDesktopFolderResolvesToAnExistingFolder) {
    std::string desktop;
    // Having no desktop is a valid state of a machine, such as a build server, so the test is
    // skipped there and does not fail.
    if (!systemShellServices().specialFolderPath(kDesktopFolder, desktop)) {
        GTEST_SKIP() << "this machine has no desktop folder";
    }
    EXPECT_TRUE(std::filesystem::is_directory(desktop)) << desktop;
}

}  // namespace
}  // namespace qw
