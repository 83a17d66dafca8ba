// Archives written by Info-ZIP's zip tool (UT and ux blocks, Unix modes, a data
// descriptor when it reads from a pipe), extracted the way the update run does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Files.h"
#include "tests/support/TestFiles.h"
#include "zip/ZipReader.h"

namespace qw {
namespace {

namespace fs = std::filesystem;

using test::noise;

// GetEntryInfo() at index -1 puts the number of entries in count.index. Each item is extracted
// under its own relative name, so the caller's target folder must be the working directory by
// then. A failed ASSERT leaves only this helper, and the calling test goes on to its own checks.
void extractAll(ZipReader* reader) {
    ZipEntryInfo count;
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader, -1, count));
    for (int i = 0; i < count.index; ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader, i, info));
        ASSERT_EQ(Success, ZipReader::ExtractToFile(reader, i, info.name)) << info.name;
    }
}

TEST(ZipToolTest, ExtractsWhatInfoZipWrites) {
    test::ScratchFolder source;
    fs::create_directories(source.path() / "sub/dir");
    fs::create_directories(source.path() / "emptydir");
    test::writeFile(source.at("a.txt"), "alpha\n");
    test::writeFile(source.at("ro.txt"), "read only\n");
    test::writeFile(source.at("sub/dir/b.bin"), noise(300000));
    fs::permissions(source.at("ro.txt"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The time has to be set before zipping, as it is what the archive must carry. The `@` form
    // gives seconds since the epoch, so the check of st_mtime below does not depend on the time
    // zone.
    ASSERT_EQ(0, std::system(("touch -d @1000000000 '" + source.at("a.txt") + "'").c_str()));
    // The archive lies beside the source folder, not in it, so that zipping `.` does not meet its
    // own output. It is outside both scratch folders, which is why the test removes it by name.
    const std::string archive = source.at("../" + source.path().filename().string() + ".zip");
    // Zipping `.` from within the folder stores names relative to it, and -r adds entries for
    // folders, the empty one included.
    ASSERT_EQ(0,
              std::system(
                  ("cd '" + source.path().string() + "' && zip -qr '" + archive + "' .").c_str()));

    test::ScratchFolder target(true);
    auto reader = ZipReader::Open(systemFileSystem(), archive);
    ASSERT_TRUE(reader);
    extractAll(reader.get());
    ZipReader::Close(reader);
    fs::remove(archive);

    // listFiles() names files only, so the empty folder needs the check of its own that follows.
    EXPECT_EQ((std::vector<std::string>{"a.txt", "ro.txt", "sub/dir/b.bin"}),
              test::listFiles(target.path().string()));
    EXPECT_TRUE(fs::is_directory(target.at("emptydir")));
    // noise() has to give the same bytes for the same length each time, since the expected content
    // is made anew here.
    EXPECT_EQ(noise(300000), test::readFile(target.at("sub/dir/b.bin")));
    struct stat st {};
    ASSERT_EQ(0, ::stat(target.at("a.txt").c_str(), &st));
    EXPECT_EQ(1000000000, st.st_mtime);
    ASSERT_EQ(0, ::stat(target.at("ro.txt").c_str(), &st));
    // 0222 is the write bit of owner, group and others; the source had mode 0444, so none may be
    // set.
    EXPECT_EQ(0u, st.st_mode & 0222);
    EXPECT_EQ("alpha\n", test::readFile(target.at("a.txt")));
}

TEST(ZipToolTest, ExtractsAStreamedItemWithADataDescriptor) {
    test::ScratchFolder work(true);
    test::writeFile(work.at("input"), noise(100000));
    // Reading from a pipe, zip does not know the size and checksum when it writes the item's
    // header, so they follow the data. The status tested is that of zip and then of rm, not of
    // cat.
    ASSERT_EQ(0, std::system("cat input | zip -q streamed.zip - && rm input"));
    auto reader = ZipReader::Open(systemFileSystem(), work.at("streamed.zip"));
    ASSERT_TRUE(reader);
    // The item is taken by index and given a name here, as zip calls piped input "-".
    ASSERT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "out.bin"));
    EXPECT_EQ(noise(100000), test::readFile(work.at("out.bin")));
}

TEST(ZipToolTest, ExtractsZip64RecordsAsInfoZipAndPythonWriteThem) {
    // Info-ZIP writes zip64 records with -fz, and for input read from a pipe even
    // without it; Python's zipfile when told to. Small items all: only the records
    // differ from an ordinary archive.
    const struct {
        const char* name;
        const char* command;
        // What listFiles() must return after extraction, in its order; the entry for the folder
        // `sub` is not among them.
        std::vector<std::string> files;
    } cases[] = {
        {"zip -fz", "zip -q -fz -r archive.zip a.txt sub", {"a.txt", "sub/b.txt"}},
        {"zip -fz from a pipe", "printf 'piped\\n' | zip -q -fz archive.zip -", {"-"}},
        {"zip from a pipe", "printf 'piped\\n' | zip -q archive.zip -", {"-"}},
        {"Python force_zip64",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('archive.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
         "    with z.open('a.txt', 'w', force_zip64=True) as f: f.write(open('a.txt', "
         "'rb').read())\n"
         "    z.write('sub/b.txt')\"",
         {"a.txt", "sub/b.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the command runs, as the commands name their files relative to the working
        // directory.
        test::ScratchFolder source(true);
        fs::create_directories(source.path() / "sub");
        test::writeFile(source.at("a.txt"), noise(50000));
        test::writeFile(source.at("sub/b.txt"), "bravo\n");
        ASSERT_EQ(0, std::system(c.command));
        const std::string archive = source.at("archive.zip");

        // Made only after the command, because it changes the working directory; `archive` must
        // therefore be a full path.
        test::ScratchFolder target(true);
        auto reader = ZipReader::Open(systemFileSystem(), archive);
        ASSERT_TRUE(reader);
        extractAll(reader.get());
        ZipReader::Close(reader);
        EXPECT_EQ(c.files, test::listFiles(target.path().string()));
        for (const std::string& name : c.files) {
            // A piped item has no source file to compare with, so its text is spelled out.
            EXPECT_EQ(name == "-" ? "piped\n" : test::readFile(source.at(name)),
                      test::readFile(target.at(name)))
                << name;
        }
    }
}

}  // namespace
}  // namespace qw
