// Linux only: where the desktop is found, and the five links read back by lnkinfo.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Shell.h"
#include "shell/Shortcut.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
  public:
    // A null value removes the variable while the object lives. The old value is copied into a
    // string before anything is changed, because the pointer getenv returns may stop being valid
    // once setenv or unsetenv runs.
    ScopedEnv(const char* name, const std::string* value) : name_(name) {
        if (const char* old = getenv(name)) previous_ = old, had_ = true;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // had_ keeps a variable that was absent apart from one that held empty text: the first is
    // removed again, the second is set back to "".
    ~ScopedEnv() {
        if (had_)
            setenv(name_, previous_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept and the destructor uses it, so the name must outlive the object.
    // The tests pass string literals.
    const char* name_;
    std::string previous_;
    bool had_ = false;
};

// One home layout and the folder the look-up should give for it. An '@' in userDirs stands for the
// path of the scratch home, which is not known when the table is built.
struct DesktopCase {
    const char* name;
    const char* userDirs;    // contents of user-dirs.dirs, or null for no file
    bool configHomeSet;      // the file lies under $XDG_CONFIG_HOME, else ~/.config
    const char* makeFolder;  // folder below home created before the look-up, or null
    const char* expected;    // below home, or null when nothing resolves
};

// Each row gets its own empty home, so folders and settings of one row cannot help the next one to
// pass.
TEST(PosixDesktop, FoundThroughUserDirsOrHomeAndOnlyWhenItExists) {
    const DesktopCase cases[] = {
        {"no file, ~/Desktop exists", nullptr, false, "Desktop", "Desktop"},
        {"no file, no ~/Desktop", nullptr, false, nullptr, nullptr},
        {"entry relative to home", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", false,
         "Schreibtisch", "Schreibtisch"},
        {"entry under XDG_CONFIG_HOME",
         "# c\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n",
         true, "Bureau", "Bureau"},
        {"entry names a missing folder", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n", false, "Desktop",
         nullptr},
        {"absolute entry", "XDG_DESKTOP_DIR=\"@/elsewhere/desk\"\n", false, "elsewhere/desk",
         "elsewhere/desk"},
        {"entry with a blank", "XDG_DESKTOP_DIR=\"$HOME/My Desk\"\n", false, "My Desk", "My Desk"},
        {"unquoted entry ignored", "XDG_DESKTOP_DIR=$HOME/X\n", false, "Desktop", "Desktop"},
    };
    for (const DesktopCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder home;
        const std::string homePath = home.path().string();
        const std::string configHome = home.at("cfg");
        ScopedEnv homeEnv("HOME", &homePath);
        // Rows without configHomeSet remove the variable, since a value inherited from the machine
        // would send the look-up to a different user-dirs.dirs.
        ScopedEnv configEnv("XDG_CONFIG_HOME", c.configHomeSet ? &configHome : nullptr);
        if (c.userDirs) {
            const std::string folder = c.configHomeSet ? configHome : home.at(".config");
            fs::create_directories(folder);
            std::string text = c.userDirs;
            // With the home at /tmp/h, "@/elsewhere/desk" becomes "/tmp/h/elsewhere/desk". $HOME
            // is left in the text as it stands, because expanding it is part of what is tested.
            const std::size_t at = text.find('@');
            if (at != std::string::npos) text.replace(at, 1, homePath);
            test::writeFile(folder + "/user-dirs.dirs", text);
        }
        // The row with the missing folder creates ~/Desktop although its entry names ~/Gone. It
        // expects failure, so a valid entry is not replaced by the default; the unquoted row
        // expects just that replacement, as its entry does not count.
        if (c.makeFolder) fs::create_directories(home.at(c.makeFolder));

        // The starting text shows whether a failed look-up leaves its output argument alone, which
        // the else branch checks.
        std::string desktop = "untouched";
        const bool found = systemShellServices().specialFolderPath(kDesktopFolder, desktop);
        if (c.expected) {
            EXPECT_TRUE(found);
            EXPECT_EQ(desktop, home.at(c.expected));
        } else {
            EXPECT_FALSE(found);
            EXPECT_EQ(desktop, "untouched");
        }
    }
}

// The home is left empty, so there is neither a user-dirs.dirs nor a ~/Desktop. Listing the home
// itself would also reveal a link written to the wrong place.
TEST(PosixDesktop, NoDesktopNoFiles) {
    test::ScratchFolder home;
    const std::string homePath = home.path().string();
    ScopedEnv homeEnv("HOME", &homePath);
    ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
    CreateLauncherShortcuts(systemShellServices());
    EXPECT_TRUE(test::listFiles(homePath).empty());
}

// Returns what the command printed, or empty text if it could not be started. The exit status is
// dropped, so a failing command shows only through its output.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The value lnkinfo prints for `label` ("Local path", "Description", ...).
std::string lnkinfoField(const std::string& report, const std::string& label) {
    // The leading tab ties the label to the start of an indented field name. The search for ": "
    // then skips whatever padding follows it: in "\tIcon index\t: 0\n" the value starts two
    // characters after the colon and has length 1, giving "0".
    std::size_t at = report.find("\t" + label);
    if (at == std::string::npos) return "<missing>";
    at = report.find(": ", at);
    const std::size_t end = report.find('\n', at);
    return report.substr(at + 2, end - at - 2);
}

TEST(PosixDesktop, LnkinfoReadsEveryFieldOfTheFiveLinks) {
    // A missing tool fails the test instead of skipping it, so a run cannot pass without this
    // second reading of the links.
    ASSERT_EQ(std::system("command -v lnkinfo >/dev/null 2>&1"), 0)
        << "lnkinfo (liblnk-utils) is needed to read the links independently";
    test::ScratchFolder home;
    fs::create_directories(home.at("Desktop"));
    const std::string homePath = home.path().string();
    // Both variables must be in place before the shortcuts are written, or the links would land on
    // the real desktop of the user running the tests.
    ScopedEnv homeEnv("HOME", &homePath);
    ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
    CreateLauncherShortcuts(systemShellServices());

    std::string program;
    ASSERT_TRUE(systemShellServices().programPath(program));
    // Keeps the trailing slash: "/opt/t/tests" gives "/opt/t/". The ".." added below stays in the
    // expected text, as the links store the joined path without resolving it.
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    const std::string exe = folder + "../Bin/Painkiller.exe";
    const std::string bin = folder + "../Bin";
    // "<missing>" is what lnkinfoField returns for an absent label, so those rows require that the
    // field was left out of the link, not stored empty.
    struct Row {
        const char* name;
        std::string path, arguments, workingFolder, icon;
    } rows[] = {
        {"Check For Brakkel Updates", program, "<missing>", folder.substr(0, folder.size() - 1),
         "<missing>"},
        {"Play Brakkel Mod", exe, "-lscripts torvane.pak", bin, exe},
        {"Play Original PK", exe, "-lscripts LScripts.pak", bin, exe},
        {"Run Brakkel Dedicated Server", exe, "-dedicated -config config.ini -lscripts Torvane.pak",
         bin, exe},
        {"Brakkel Documentation", bin + "/BrakkelDocumentation.ZIP", "<missing>", bin, exe},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The quotes hold the blanks of the link names together in the shell, and 2>&1 brings the
        // tool's error messages into the printed report.
        const std::string report =
            run("lnkinfo '" + home.at("Desktop") + "/" + row.name + ".lnk' 2>&1");
        std::printf("--- lnkinfo %s.lnk\n%s", row.name, report.c_str());
        EXPECT_EQ(lnkinfoField(report, "Local path"), row.path);
        EXPECT_EQ(lnkinfoField(report, "Description"), "Brakkel");
        EXPECT_EQ(lnkinfoField(report, "Working directory"), row.workingFolder);
        EXPECT_EQ(lnkinfoField(report, "Command line arguments"), row.arguments);
        EXPECT_EQ(lnkinfoField(report, "Icon location"), row.icon);
        // The index is expected as 0 for the update link too, although that one has no icon
        // location.
        EXPECT_EQ(lnkinfoField(report, "Icon index"), "0");
    }
}

}  // namespace
}  // namespace qw
