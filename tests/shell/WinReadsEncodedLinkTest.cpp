// Windows only: links in the byte format the Linux build writes, read through the
// platform's own shell link, so the format is checked by a second, independent reader.
#include <gtest/gtest.h>

#include "shell/ShellLinkFile.h"
#include "tests/shell/LinkReader.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

TEST(EncodedShellLink, WindowsShellReadsEveryField) {
    const ShellLinkFields cases[] = {
        {"C:\\Games\\Mod\\..\\Bin\\Painkiller.exe", "Brakkel", "C:\\Games\\Mod\\..\\Bin",
         "-dedicated -config config.ini -lscripts Torvane.pak",
         "C:\\Games\\Mod\\..\\Bin\\Painkiller.exe", 0},
        {"C:\\Games\\Mod\\Upd.exe", "Brakkel", "C:\\Games\\Mod", "", "", 0},
        {"C:\\x.exe", "", "", "-a", "C:\\icons.dll", 7},
    };
    test::ScratchFolder folder;
    for (const ShellLinkFields& c : cases) {
        SCOPED_TRACE(c.target);
        test::writeFile(folder.at("t.lnk"), encodeShellLink(c));
        test::LinkReadBack link;
        std::string error;
        ASSERT_TRUE(test::readLink(folder.at("t.lnk"), link, error)) << error;
        EXPECT_EQ(link.path, c.target);  // as stored: Load does not resolve it
        EXPECT_EQ(link.description, c.description);
        EXPECT_EQ(link.workingFolder, c.workingFolder);
        EXPECT_EQ(link.arguments, c.arguments);
        EXPECT_EQ(link.iconPath, c.iconPath);
        EXPECT_EQ(link.iconIndex, c.iconIndex);
    }
}

}  // namespace
}  // namespace qw
