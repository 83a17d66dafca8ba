// The writer's rules and the launcher set, driven through a recording shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Trace.h"
#include "shell/Shortcut.h"
#include "tests/shell/RecordingShell.h"

namespace qw {
namespace {

using Lines = std::vector<std::string>;
using test::RecordingShell;

// The traces are compared as whole strings, so the wording and the final newline are part of what
// is tested.
const char kWritten[] = "Lnk Written!\n";
const char kNotWritten[] = "Lnk NOT Written! CreateShortCut(...) failed!\n";
const char kIconRefused[] = "IconLocation not changed!\n";

// Collects the traces with their source tag, as "tag: text".
class Traces {
  public:
    // The sink captures this object's address, so the object must stay where it is until the
    // destructor has put the previous sink back. The integer passed with each trace is ignored.
    Traces() {
        previous_ = setTraceSink([this](const std::string& tag, int, const std::string& text) {
            lines.push_back(tag + ": " + text);
        });
    }
    ~Traces() { setTraceSink(previous_); }
    Lines lines;

  private:
    TraceSink previous_;
};

// Puts the source tag in front of the bare texts, so the tests also check that the traces come
// from "Shortcut".
Lines tagged(const Lines& texts) {
    Lines out;
    for (const std::string& text : texts) out.push_back("Shortcut: " + text);
    return out;
}

// Inputs of one CreateShortCut call and the calls its link should receive, in order. The link name
// is "Foo" in each row.
struct WriterCase {
    const char* name;
    const char* desktop;
    const char* target;
    const char* workingFolder;
    const char* arguments;
    const char* description;
    const char* iconPath;
    int iconIndex;
    Lines calls;
};

// The rows fix the order path, working folder, description, arguments, icon, save. Empty arguments
// or an empty icon path drop their call, even with icon index 7, while an empty working folder or
// description is still set. The marker "_this" counts only when it matches exactly. As a working
// folder it means the folder of the final target: "D:\Tools\run.exe" gives "D:\Tools", and
// "run.exe" gives empty text.
const WriterCase kWriterCases[] = {
    {"marker in both fields",
     "C:\\Users\\Player\\Desktop",
     "_this",
     "_this",
     "",
     "d",
     "",
     0,
     {"path=C:\\Games\\Mod\\Upd.exe", "workdir=C:\\Games\\Mod", "description=d",
      "save=C:\\Users\\Player\\Desktop\\Foo.lnk"}},
    {"marker in other letter case",
     "C:\\D",
     "_THIS",
     "_This",
     "",
     "d",
     "",
     0,
     {"path=_THIS", "workdir=_This", "description=d", "save=C:\\D\\Foo.lnk"}},
    {"marker with blanks",
     "C:\\D",
     " _this",
     "_this ",
     "",
     "d",
     "",
     0,
     {"path= _this", "workdir=_this ", "description=d", "save=C:\\D\\Foo.lnk"}},
    {"working folder of an explicit target",
     "C:\\D",
     "D:\\Tools\\run.exe",
     "_this",
     "",
     "d",
     "",
     0,
     {"path=D:\\Tools\\run.exe", "workdir=D:\\Tools", "description=d", "save=C:\\D\\Foo.lnk"}},
    {"working folder of a target without separator",
     "C:\\D",
     "run.exe",
     "_this",
     "",
     "d",
     "",
     0,
     {"path=run.exe", "workdir=", "description=d", "save=C:\\D\\Foo.lnk"}},
    {"explicit working folder kept",
     "C:\\D",
     "_this",
     "E:\\Work",
     "",
     "d",
     "",
     0,
     {"path=C:\\Games\\Mod\\Upd.exe", "workdir=E:\\Work", "description=d", "save=C:\\D\\Foo.lnk"}},
    {"empty arguments, description and icon path",
     "C:\\D",
     "x.exe",
     "",
     "",
     "",
     "",
     7,
     {"path=x.exe", "workdir=", "description=", "save=C:\\D\\Foo.lnk"}},
    {"arguments and icon set once each",
     "C:\\D",
     "x.exe",
     "W",
     "-a b",
     "d",
     "x.exe",
     -3,
     {"path=x.exe", "workdir=W", "description=d", "arguments=-a b", "icon=x.exe,-3",
      "save=C:\\D\\Foo.lnk"}},
    {"folder ending in a separator gets a second one",
     "C:\\D\\",
     "x.exe",
     "",
     "",
     "d",
     "",
     0,
     {"path=x.exe", "workdir=", "description=d", "save=C:\\D\\\\Foo.lnk"}},
};

TEST(CreateShortCut, FillsTheLinkByTheRules) {
    for (const WriterCase& c : kWriterCases) {
        SCOPED_TRACE(c.name);
        RecordingShell shell;
        // The folder comes from the row because one case ends it in a separator. The writer adds
        // its own regardless, which gives the double one in that row's save line.
        shell.folders[kDesktopFolder] = c.desktop;
        ShortcutArguments arguments;
        arguments.Set(c.arguments);
        Traces traces;
        EXPECT_TRUE(CreateShortCut(shell, arguments, c.target, "Foo", c.workingFolder,
                                   kDesktopFolder, c.description, c.iconPath, c.iconIndex));
        EXPECT_EQ(shell.calls, c.calls);
        // Comparing the whole list also proves that a successful call leaves exactly one trace.
        EXPECT_EQ(traces.lines, tagged({kWritten}));
        // The call must leave the argument object as it was, since callers can pass the same one
        // to several shortcuts.
        EXPECT_EQ(arguments.text(), c.arguments);
    }
}

// The program moves between the two calls, so a path remembered from the first would show up in
// the second link.
TEST(CreateShortCut, ReadsTheProgramPathOnEveryCall) {
    RecordingShell shell;
    ShortcutArguments arguments;
    CreateShortCut(shell, arguments, "a.exe", "A", "", kDesktopFolder, "", "", 0);
    shell.program = "C:\\Moved\\Upd.exe";
    CreateShortCut(shell, arguments, "_this", "B", "_this", kDesktopFolder, "", "", 0);
    // The first call counts as well, although its explicit target and empty working folder make no
    // use of the program path.
    EXPECT_EQ(shell.programReads, 2);
    // Without arguments and icon a link takes four calls: path, working folder, description and
    // save. The first link fills indexes 0 to 3, so the second begins at 4.
    EXPECT_EQ(shell.calls[4], "path=C:\\Moved\\Upd.exe");
    EXPECT_EQ(shell.calls[5], "workdir=C:\\Moved");
}

// The folder is looked up before a link is created. This failure shows only in the result, unlike
// the failures in the table below, which also leave a trace.
TEST(CreateShortCut, UnresolvableFolderMakesNoLinkAndNoTrace) {
    RecordingShell shell;
    shell.folders.clear();
    ShortcutArguments arguments;
    arguments.Set("-x");
    Traces traces;
    EXPECT_FALSE(
        CreateShortCut(shell, arguments, "_this", "Foo", "_this", kDesktopFolder, "d", "i.exe", 0));
    EXPECT_EQ(shell.linksCreated, 0);
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_TRUE(traces.lines.empty());
}

// Switches for the recording shell, then the expected result, traces and number of recorded calls.
struct FailureCase {
    const char* name;
    bool createFails, iconRefused, saveFails, programFits;
    const char* target;
    bool result;
    Lines traces;
    std::size_t calls;
};

TEST(CreateShortCut, ReportsFailuresByResultAndTrace) {
    // No arguments are set, so a complete link makes five calls: path, working folder,
    // description, icon and save. A refused icon is traced but does not stop the save, and a
    // failed save is still counted as a call. The count is 0 where the writer gives up before it
    // fills a link.
    const FailureCase cases[] = {
        {"refused icon location still saves",
         false,
         true,
         false,
         true,
         "x.exe",
         true,
         {kIconRefused, kWritten},
         5},
        {"failed save", false, false, true, true, "x.exe", false, {kNotWritten}, 5},
        {"refused icon and failed save",
         false,
         true,
         true,
         true,
         "x.exe",
         false,
         {kIconRefused, kNotWritten},
         5},
        {"no link object", true, false, false, true, "x.exe", false, {kNotWritten}, 0},
        {"program path too long for the marker",
         false,
         false,
         false,
         false,
         "_this",
         false,
         {kNotWritten},
         0},
        {"program path too long but not needed",
         false,
         false,
         false,
         false,
         "x.exe",
         true,
         {kWritten},
         5},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingShell shell;
        shell.createFails = c.createFails;
        shell.iconRefused = c.iconRefused;
        shell.saveFails = c.saveFails;
        shell.programFits = c.programFits;
        ShortcutArguments arguments;
        Traces traces;
        // The working folder is always the explicit "W", so the target alone decides whether the
        // program path is needed. That is why the same overlong path fails with "_this" and does
        // no harm with "x.exe".
        EXPECT_EQ(
            CreateShortCut(shell, arguments, c.target, "Foo", "W", kDesktopFolder, "d", "i.exe", 2),
            c.result);
        EXPECT_EQ(traces.lines, tagged(c.traces));
        EXPECT_EQ(shell.calls.size(), c.calls);
    }
}

// The five launcher shortcuts for a program at `program`, as recorded calls.
Lines launcherCalls(const std::string& program, const std::string& desktop, char separator) {
    // The shell lives only for this call; the list is returned by value and stays valid after it.
    RecordingShell shell;
    shell.program = program;
    shell.folders[kDesktopFolder] = desktop;
    shell.folderSeparator = separator;
    CreateLauncherShortcuts(shell);
    return shell.calls;
}

// The full list fixes both the order of the links and the calls within each. The update link has
// neither arguments nor icon, and the documentation link has an icon but no arguments, so the
// links take 4, 6, 6, 6 and 5 calls.
TEST(CreateLauncherShortcuts, WritesTheFiveShortcutsInOrder) {
    const std::string mod = "C:\\Games\\Painkiller\\Mod\\";
    // Paths are joined as text with ".." left in, so a writer that tidied them up would fail here.
    const std::string exe = mod + "..\\Bin\\Painkiller.exe";
    const std::string bin = mod + "..\\Bin";
    const std::string desk = "C:\\Users\\Player\\Desktop\\";
    const Lines expected = {
        "path=" + mod + "Upd.exe",
        "workdir=C:\\Games\\Painkiller\\Mod",
        "description=Brakkel",
        "save=" + desk + "Check For Brakkel Updates.lnk",
        "path=" + exe,
        "workdir=" + bin,
        "description=Brakkel",
        "arguments=-lscripts torvane.pak",
        "icon=" + exe + ",0",
        "save=" + desk + "Play Brakkel Mod.lnk",
        "path=" + exe,
        "workdir=" + bin,
        "description=Brakkel",
        "arguments=-lscripts LScripts.pak",
        "icon=" + exe + ",0",
        "save=" + desk + "Play Original PK.lnk",
        "path=" + exe,
        "workdir=" + bin,
        "description=Brakkel",
        "arguments=-dedicated -config config.ini -lscripts Torvane.pak",
        "icon=" + exe + ",0",
        "save=" + desk + "Run Brakkel Dedicated Server.lnk",
        "path=" + bin + "\\BrakkelDocumentation.ZIP",
        "workdir=" + bin,
        "description=Brakkel",
        "icon=" + exe + ",0",
        "save=" + desk + "Brakkel Documentation.lnk",
    };
    EXPECT_EQ(launcherCalls(mod + "Upd.exe", "C:\\Users\\Player\\Desktop", '\\'), expected);
}

// Only selected entries are checked, as the full sequence is covered by the backslash test; what
// matters here is which separator is used in the derived paths.
TEST(CreateLauncherShortcuts, DerivesSlashPathsWhereTheSeparatorIsSlash) {
    const Lines calls = launcherCalls("/opt/pk/Mod/quellwind", "/home/p/Desktop", '/');
    // 4 + 6 + 6 + 6 + 5 calls make 27. The test stops here on any other number, because the fixed
    // indexes below would then read wrong entries or run past the end.
    ASSERT_EQ(calls.size(), 27u);
    EXPECT_EQ(calls[0], "path=/opt/pk/Mod/quellwind");
    EXPECT_EQ(calls[1], "workdir=/opt/pk/Mod");
    EXPECT_EQ(calls[3], "save=/home/p/Desktop/Check For Brakkel Updates.lnk");
    EXPECT_EQ(calls[4], "path=/opt/pk/Mod/../Bin/Painkiller.exe");
    EXPECT_EQ(calls[5], "workdir=/opt/pk/Mod/../Bin");
    // The second link covers indexes 4 to 9, and its icon is the fifth of its six calls, hence 8.
    EXPECT_EQ(calls[8], "icon=/opt/pk/Mod/../Bin/Painkiller.exe,0");
    // The first four links use 4 + 18 = 22 calls, so the documentation link starts at index 22.
    EXPECT_EQ(calls[22], "path=/opt/pk/Mod/../Bin/BrakkelDocumentation.ZIP");
}

// A missing desktop is not treated as an error: the step ends silently, with not even the failure
// trace.
TEST(CreateLauncherShortcuts, WithoutDesktopTouchesNothingAndEndsNormally) {
    RecordingShell shell;
    shell.folders.clear();
    Traces traces;
    CreateLauncherShortcuts(shell);
    EXPECT_EQ(shell.linksCreated, 0);
    EXPECT_TRUE(traces.lines.empty());
}

// The desktop resolves here, but the launcher targets all derive from the program's own path or
// folder. Without that path not a single link may be started.
TEST(CreateLauncherShortcuts, ProgramPathTooLongSkipsTheStep) {
    RecordingShell shell;
    shell.programFits = false;
    CreateLauncherShortcuts(shell);
    EXPECT_EQ(shell.linksCreated, 0);
}

}  // namespace
}  // namespace qw
