// The link this program encodes itself where the platform's shell has none: what it
// takes, and the bytes it hands to the platform's link files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Shell.h"
#include "shell/EncodedShellLink.h"
#include "shell/ShellLinkFile.h"

namespace qw {
namespace {

// Records every save; fails them when told to.
class RecordingLinkFiles : public LinkFiles {
  public:
    // Copies of what was handed over, so a test can check the path and bytes after the call has
    // returned.
    struct Saved {
        std::string path;
        std::string bytes;
    };
    bool fails = false;
    std::vector<Saved> saved;

    // Records before it answers, so a save that is told to fail still counts as one that reached
    // the platform's files.
    bool save(const std::string& linkPath, const std::string& bytes) override {
        saved.push_back({linkPath, bytes});
        return !fails;
    }
};

TEST(EncodedShellLink, SavesTheEncodedFieldsAtThePathGiven) {
    RecordingLinkFiles files;
    EncodedShellLink link(files);
    EXPECT_TRUE(link.setPath("/games/Mod/../Bin/Painkiller.exe"));
    EXPECT_TRUE(link.setWorkingDirectory("/games/Mod/../Bin"));
    EXPECT_TRUE(link.setDescription("Brakkel"));
    EXPECT_TRUE(link.setArguments("-lscripts torvane.pak"));
    EXPECT_TRUE(link.setIconLocation("/games/icons.dll", 3));
    ASSERT_TRUE(link.save("/home/p/Desktop/Play.lnk"));

    // The order here is target, description, working folder, arguments, icon path, icon index,
    // which is not the order of the setters above. The ".." in both paths must come through as
    // given.
    const ShellLinkFields expected{"/games/Mod/../Bin/Painkiller.exe",
                                   "Brakkel",
                                   "/games/Mod/../Bin",
                                   "-lscripts torvane.pak",
                                   "/games/icons.dll",
                                   3};
    ASSERT_EQ(files.saved.size(), 1u);
    EXPECT_EQ(files.saved[0].path, "/home/p/Desktop/Play.lnk");
    // Compares with the encoder's own output, so this checks which fields the link passes on and
    // not the layout of the format.
    EXPECT_EQ(files.saved[0].bytes, encodeShellLink(expected));
}

TEST(EncodedShellLink, TextLongerThanAStringDataEntryIsRefusedAndLeavesTheField) {
    // A character outside the basic plane takes two UTF-16 units.
    const std::string wide = "\xF0\x9F\x98\x80";
    // The limit is 65535 UTF-16 units. 0xFFFD letters and the pair make 65533 + 2 = 65535 units
    // and are taken, though they are 65537 bytes in UTF-8; one letter more makes 65536 and is
    // refused.
    struct Case {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        {"65535 units", std::string(0xFFFF, 'a'), true},
        {"65536 units", std::string(0x10000, 'a'), false},
        {"65535 units, one pair", std::string(0xFFFD, 'a') + wide, true},
        {"65536 units, one pair", std::string(0xFFFE, 'a') + wide, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLinkFiles files;
        EncodedShellLink link(files);
        // Known values come first, so a refused setter that cleared or cut its field would show in
        // the saved bytes. The working folder is left unset: after a refusal it must still be
        // empty.
        link.setPath("t");
        link.setDescription("kept");
        link.setArguments("kept");
        link.setIconLocation("kept", 1);
        EXPECT_EQ(link.setPath(c.text), c.taken);
        EXPECT_EQ(link.setWorkingDirectory(c.text), c.taken);
        EXPECT_EQ(link.setDescription(c.text), c.taken);
        EXPECT_EQ(link.setArguments(c.text), c.taken);
        EXPECT_EQ(link.setIconLocation(c.text, 2), c.taken);
        ASSERT_TRUE(link.save("l.lnk"));
        const std::string kept = c.taken ? c.text : "kept";
        // A refused icon path must leave the icon index alone too: it stays 1, not the 2 that came
        // with the refused text.
        const ShellLinkFields expected{
            c.taken ? c.text : "t", kept, c.taken ? c.text : "", kept, kept, c.taken ? 2 : 1};
        EXPECT_EQ(files.saved.at(0).bytes, encodeShellLink(expected));
    }
}

TEST(EncodedShellLink, ALinkPathMustFitTheCapacityInUtf16Units) {
    // "é" is two bytes and one unit.
    struct Case {
        const char* name;
        std::string path;
        bool saved;
    } cases[] = {
        {"empty", "", false},
        {"259 units", std::string(259, 'n'), true},
        {"260 units", std::string(260, 'n'), false},
        {"259 units in 518 bytes",
         [] {
             // 259 times two bytes is 518, so a limit counted in bytes would wrongly refuse this
             // path.
             std::string path;
             for (int i = 0; i < 259; ++i) path += "\xC3\xA9";
             return path;
         }(),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLinkFiles files;
        EncodedShellLink link(files);
        link.setPath("t");
        EXPECT_EQ(link.save(c.path), c.saved);
        // A refused link path must stop before the platform's files: nothing is recorded, not even
        // a failed save.
        EXPECT_EQ(files.saved.size(), c.saved ? 1u : 0u);
    }
}

TEST(EncodedShellLink, AFailedSaveSaysSo) {
    RecordingLinkFiles files;
    files.fails = true;
    EncodedShellLink link(files);
    link.setPath("t");
    EXPECT_FALSE(link.save("l.lnk"));
    // The one record shows that the false came from the files' own answer and that the save was
    // not tried again.
    EXPECT_EQ(files.saved.size(), 1u);
}

}  // namespace
}  // namespace qw
