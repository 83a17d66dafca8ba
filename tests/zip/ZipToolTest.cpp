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

std::string noise(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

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
    ASSERT_EQ(0, std::system(("touch -d @1000000000 '" + source.at("a.txt") + "'").c_str()));
    const std::string archive = source.at("../" + source.path().filename().string() + ".zip");
    ASSERT_EQ(0,
              std::system(
                  ("cd '" + source.path().string() + "' && zip -qr '" + archive + "' .").c_str()));

    test::ScratchFolder target(true);
    auto reader = ZipReader::Open(systemFileSystem(), archive);
    ASSERT_TRUE(reader);
    extractAll(reader.get());
    ZipReader::Close(reader);
    fs::remove(archive);

    EXPECT_EQ((std::vector<std::string>{"a.txt", "ro.txt", "sub/dir/b.bin"}),
              test::listFiles(target.path().string()));
    EXPECT_TRUE(fs::is_directory(target.at("emptydir")));
    EXPECT_EQ(noise(300000), test::readFile(target.at("sub/dir/b.bin")));
    struct stat st {};
    ASSERT_EQ(0, ::stat(target.at("a.txt").c_str(), &st));
    EXPECT_EQ(1000000000, st.st_mtime);
    ASSERT_EQ(0, ::stat(target.at("ro.txt").c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & 0222);
    EXPECT_EQ("alpha\n", test::readFile(target.at("a.txt")));
}

TEST(ZipToolTest, ExtractsAStreamedItemWithADataDescriptor) {
    test::ScratchFolder work(true);
    test::writeFile(work.at("input"), noise(100000));
    ASSERT_EQ(0, std::system("cat input | zip -q streamed.zip - && rm input"));
    auto reader = ZipReader::Open(systemFileSystem(), work.at("streamed.zip"));
    ASSERT_TRUE(reader);
    ASSERT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "out.bin"));
    EXPECT_EQ(noise(100000), test::readFile(work.at("out.bin")));
}

}  // namespace
}  // namespace qw
