// The file layer against the real file system, with the same expectations on
// Windows (under Wine) and Linux.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/Files.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

using test::fileExists;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

FileOpenOptions opts(FileAccess access, FileShare share,
                     FileCreate create = FileCreate::OpenExisting) {
    FileOpenOptions o;
    o.access = access;
    o.share = share;
    o.create = create;
    return o;
}

const FileOpenOptions kExclusiveReadWrite = opts(FileAccess::ReadWrite, FileShare::None);
const FileOpenOptions kExclusiveRead = opts(FileAccess::Read, FileShare::None);
const FileOpenOptions kExclusiveWrite = opts(FileAccess::Write, FileShare::None);
const FileOpenOptions kTargetCreate =
    opts(FileAccess::Write, FileShare::Read, FileCreate::CreateAlways);

class FilesTest : public ::testing::Test {
  protected:
    FileSystem& fs = systemFileSystem();
    ScratchFolder dir;
};

TEST_F(FilesTest, OpenExistingFailsForMissingFilesAndFolders) {
    for (const FileOpenOptions& o : {kExclusiveReadWrite, kExclusiveRead, kExclusiveWrite}) {
        OpenedFile f = fs.open(dir.at("missing.txt"), o);
        EXPECT_FALSE(f);
        EXPECT_NE(f.error, 0u);
    }
    EXPECT_FALSE(fs.open(dir.at("missing/sub.txt"), kTargetCreate));
    EXPECT_FALSE(fs.open(dir.path().string(), kExclusiveRead));
    EXPECT_FALSE(fileExists(dir.at("missing.txt")));
}

TEST_F(FilesTest, RenameNeverReplaces) {
    writeFile(dir.at("a"), "old");
    writeFile(dir.at("b"), "taken");
    EXPECT_THROW(fs.rename(dir.at("a"), dir.at("b")), FileError);
    EXPECT_EQ(readFile(dir.at("a")), "old");
    EXPECT_EQ(readFile(dir.at("b")), "taken");

    fs.rename(dir.at("a"), dir.at("c"));
    EXPECT_FALSE(fileExists(dir.at("a")));
    EXPECT_EQ(readFile(dir.at("c")), "old");

    try {
        fs.rename(dir.at("missing"), dir.at("d"));
        FAIL() << "renaming a missing file succeeded";
    } catch (const FileError& e) {
        EXPECT_NE(e.code(), 0u);
    }
}

TEST_F(FilesTest, ReadOnlyFileResistsWriteOpenAndDeleteButRenames) {
    writeFile(dir.at("ro.txt"), "keep");
    ASSERT_TRUE(fs.setAttributes(dir.at("ro.txt"), kAttrReadOnly));
    EXPECT_TRUE(*fs.attributes(dir.at("ro.txt")) & kAttrReadOnly);

    EXPECT_FALSE(fs.open(dir.at("ro.txt"), kExclusiveWrite));
    EXPECT_FALSE(fs.open(dir.at("ro.txt"), kExclusiveReadWrite));
    EXPECT_FALSE(fs.open(dir.at("ro.txt"), kTargetCreate));
    EXPECT_TRUE(fs.open(dir.at("ro.txt"), kExclusiveRead));
    EXPECT_THROW(fs.remove(dir.at("ro.txt")), FileError);
    EXPECT_EQ(readFile(dir.at("ro.txt")), "keep");

    fs.rename(dir.at("ro.txt"), dir.at("moved.txt"));
    EXPECT_EQ(readFile(dir.at("moved.txt")), "keep");
    EXPECT_THROW(fs.remove(dir.at("moved.txt")), FileError);
}

TEST_F(FilesTest, NotSharedOpensExcludeEachOther) {
    writeFile(dir.at("held.txt"), "data");
    OpenedFile holder = fs.open(dir.at("held.txt"), kExclusiveReadWrite);
    ASSERT_TRUE(holder);
    EXPECT_FALSE(fs.open(dir.at("held.txt"), kExclusiveRead));
    EXPECT_FALSE(fs.open(dir.at("held.txt"), kExclusiveWrite));
    EXPECT_FALSE(fs.open(dir.at("held.txt"), kTargetCreate));
    EXPECT_THROW(fs.remove(dir.at("held.txt")), FileError);
    EXPECT_THROW(fs.rename(dir.at("held.txt"), dir.at("moved.txt")), FileError);

    holder.file->close();
    EXPECT_EQ(readFile(dir.at("held.txt")), "data") << "a refused create must not truncate";
    EXPECT_TRUE(fs.open(dir.at("held.txt"), kExclusiveRead));
    fs.remove(dir.at("held.txt"));
    EXPECT_FALSE(fileExists(dir.at("held.txt")));
}

TEST_F(FilesTest, ReadSharingAdmitsOnlyReaders) {
    const FileOpenOptions sharedRead = opts(FileAccess::Read, FileShare::Read);
    const FileOpenOptions sharedWrite = opts(FileAccess::Write, FileShare::Read);

    // A writer that lets others read: our openers all ask for access it denies or
    // deny the writing it does.
    OpenedFile target = fs.open(dir.at("t.bin"), kTargetCreate);
    ASSERT_TRUE(target);
    EXPECT_FALSE(fs.open(dir.at("t.bin"), kExclusiveWrite));
    EXPECT_FALSE(fs.open(dir.at("t.bin"), kExclusiveRead));
    EXPECT_FALSE(fs.open(dir.at("t.bin"), sharedRead));
    EXPECT_FALSE(fs.open(dir.at("t.bin"), sharedWrite));
    target.file->close();

    // Readers that let others read coexist, and keep writers out.
    OpenedFile first = fs.open(dir.at("t.bin"), sharedRead);
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs.open(dir.at("t.bin"), sharedRead));
    EXPECT_FALSE(fs.open(dir.at("t.bin"), sharedWrite));
    EXPECT_FALSE(fs.open(dir.at("t.bin"), kExclusiveRead));
}

TEST_F(FilesTest, CreateAlwaysTruncatesAndWritesGatheredBytes) {
    writeFile(dir.at("t.bin"), "previous longer content");
    FileOpenOptions o = kTargetCreate;
    o.gatherBytes = 64 * 1024;
    OpenedFile f = fs.open(dir.at("t.bin"), o);
    ASSERT_TRUE(f);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        const std::string chunk(1024, static_cast<char>('a' + i % 26));
        f.file->write(chunk.data(), chunk.size());
        expected += chunk;
    }
    f.file->close();
    EXPECT_FALSE(f.file->isOpen());
    EXPECT_EQ(readFile(dir.at("t.bin")), expected);
}

// setTimes and close write gathered bytes out as write does; where that fails they
// throw too, so no caller takes a short file for a whole one. Linux only: /dev/full
// refuses every write.
TEST_F(FilesTest, GatheredBytesThatCannotBeWrittenOutThrow) {
    FileOpenOptions o = kExclusiveWrite;
    o.gatherBytes = 4096;
    OpenedFile f = fs.open("/dev/full", o);
    if (!f) GTEST_SKIP() << "no /dev/full here";
    f.file->write("abc", 3);
    EXPECT_THROW(f.file->setTimes(FileTimes{}), FileError);
    f.file->write("abc", 3);
    EXPECT_THROW(f.file->close(), FileError);
    EXPECT_FALSE(f.file->isOpen());
}

TEST_F(FilesTest, LengthSeekAndReadOfAnOpenFile) {
    writeFile(dir.at("r.bin"), "0123456789");
    OpenedFile f = fs.open(dir.at("r.bin"), kExclusiveRead);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.file->length(), 10u);
    EXPECT_EQ(f.file->seek(-3, SeekFrom::End), 7u);
    char buf[8] = {};
    EXPECT_EQ(f.file->read(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(f.file->read(buf, sizeof buf), 0u);
}

TEST_F(FilesTest, ReplaceMovesOverAWritableFileOnly) {
    writeFile(dir.at("new"), "new");
    writeFile(dir.at("old"), "old");
    fs.replace(dir.at("new"), dir.at("old"));
    EXPECT_EQ(readFile(dir.at("old")), "new");
    EXPECT_FALSE(fileExists(dir.at("new")));

    writeFile(dir.at("new"), "newer");
    ASSERT_TRUE(fs.setAttributes(dir.at("old"), kAttrReadOnly));
    EXPECT_THROW(fs.replace(dir.at("new"), dir.at("old")), FileError);
    EXPECT_EQ(readFile(dir.at("old")), "new");
}

TEST_F(FilesTest, BothSeparatorsWork) {
    ASSERT_TRUE(fs.createFolder(dir.at("sub")));
    EXPECT_FALSE(fs.createFolder(dir.at("sub"))) << "an existing folder is a failure";
    const std::string back = dir.path().string() + "\\sub\\f.txt";
    OpenedFile f = fs.open(back, kTargetCreate);
    ASSERT_TRUE(f);
    f.file->write("x", 1);
    f.file->close();
    EXPECT_EQ(readFile(dir.at("sub/f.txt")), "x");
    fs.rename(dir.path().string() + "/sub\\f.txt", dir.path().string() + "\\sub/g.txt");
    EXPECT_TRUE(fileExists(dir.at("sub/g.txt")));
}

TEST_F(FilesTest, SetTimesOnAnOpenFile) {
    OpenedFile f = fs.open(dir.at("t"), kTargetCreate);
    ASSERT_TRUE(f);
    f.file->write("abc", 3);
    // 2001-09-09 01:46:40 UTC = Unix time 1000000000.
    const std::uint64_t when = (1000000000ULL + 11644473600ULL) * 10000000ULL;
    FileTimes times;
    times.creation = times.access = times.modification = when;
    // The status counts the gathered bytes as written.
    EXPECT_EQ(f.file->status().length, 3u);
    EXPECT_TRUE(f.file->setTimes(times));
    // Read back through the open file, by both ways of asking.
    EXPECT_EQ(f.file->status().modificationTime, when);
    EXPECT_EQ(f.file->modificationTime(), when);
    f.file->close();
    const auto written = std::filesystem::last_write_time(dir.at("t"));
    const auto expected = std::filesystem::file_time_type::clock::now() - written;
    EXPECT_GT(std::chrono::duration_cast<std::chrono::hours>(expected).count(), 24 * 365 * 20);
}

TEST_F(FilesTest, ListFilesNamesTheFilesOfAFolderOnly) {
    ASSERT_TRUE(fs.createFolder(dir.at("list")));
    ASSERT_TRUE(fs.createFolder(dir.at("list/sub")));
    writeFile(dir.at("list/a"), "1");
    writeFile(dir.at("list/b.meta"), "2");
    writeFile(dir.at("list/sub/deeper"), "3");
    ASSERT_TRUE(fs.setAttributes(dir.at("list/a"), kAttrReadOnly));
    auto names = fs.listFiles(dir.path().string() + "\\list");
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "b.meta"}));

    ASSERT_TRUE(fs.createFolder(dir.at("empty")));
    names = fs.listFiles(dir.at("empty"));
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->empty());
    EXPECT_FALSE(fs.listFiles(dir.at("missing")));
    EXPECT_FALSE(fs.listFiles(dir.at("list/b.meta")));
}

TEST_F(FilesTest, CurrentFolderAndSeparator) {
    EXPECT_FALSE(fs.currentFolder().empty());
    EXPECT_TRUE(fs.separator() == '/' || fs.separator() == '\\');
}

// What the update measures a release against: some space on the folder's file system
// (the current one too), none told for a folder that is not there.
TEST_F(FilesTest, FreeSpaceOfAFoldersFileSystem) {
    const std::optional<std::uint64_t> free = fs.freeSpace(dir.path().string());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_TRUE(fs.freeSpace(std::string()));
    EXPECT_FALSE(fs.freeSpace((dir.path() / "missing" / "folder").string()));
}

}  // namespace
}  // namespace qw

namespace qw {
namespace {

// A second name is one file with the first: it never replaces a taken name, and needs
// a file that is there and not held open elsewhere.
TEST_F(FilesTest, LinkGivesASecondNameAndNeverReplaces) {
    writeFile(dir.at("a"), "old");
    fs.link(dir.at("a"), dir.at("b"));
    EXPECT_EQ(readFile(dir.at("a")), "old");
    EXPECT_EQ(readFile(dir.at("b")), "old");
    fs.remove(dir.at("a"));
    EXPECT_EQ(readFile(dir.at("b")), "old");

    writeFile(dir.at("c"), "taken");
    EXPECT_THROW(fs.link(dir.at("b"), dir.at("c")), FileError);
    EXPECT_EQ(readFile(dir.at("c")), "taken");
    EXPECT_THROW(fs.link(dir.at("missing"), dir.at("d")), FileError);
    EXPECT_FALSE(fileExists(dir.at("d")));
    {
        OpenedFile held = fs.open(dir.at("b"), kExclusiveRead);
        ASSERT_TRUE(held);
        EXPECT_THROW(fs.link(dir.at("b"), dir.at("d")), FileError);
    }
    EXPECT_FALSE(fileExists(dir.at("d")));
}

// Two names are one file only where one is a second name of the other; a rename never
// moves onto such a name either, and leaves both.
TEST_F(FilesTest, SameFileKnowsSecondNames) {
    writeFile(dir.at("a"), "same");
    writeFile(dir.at("twin"), "same");
    fs.link(dir.at("a"), dir.at("b"));
    const struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"a", "a", true},
        {"a", "b", true},
        {"b", "a", true},
        {"a", "twin", false},
        {"a", "missing", false},
        {"missing", "a", false},
        {"missing", "missing", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs.sameFile(dir.at(c.first), dir.at(c.second)), c.same)
            << c.first << " " << c.second;
    }
    {
        OpenedFile held = fs.open(dir.at("a"), kExclusiveReadWrite);
        ASSERT_TRUE(held);
        EXPECT_TRUE(fs.sameFile(dir.at("a"), dir.at("b")));
    }

    EXPECT_THROW(fs.rename(dir.at("a"), dir.at("b")), FileError);
    EXPECT_TRUE(fs.sameFile(dir.at("a"), dir.at("b")));
    fs.remove(dir.at("b"));
    EXPECT_EQ(readFile(dir.at("a")), "same");
}

// A symbolic link is a file of its own: dropping it as a second name would leave the
// file it points at, dropping that file would leave the link pointing at nothing.
TEST_F(FilesTest, ASymbolicLinkIsNotASecondName) {
    writeFile(dir.at("a"), "target");
    std::error_code failed;
    std::filesystem::create_symlink("a", dir.path() / "link", failed);
    if (failed) GTEST_SKIP() << "no symbolic links here: " << failed.message();
    EXPECT_FALSE(fs.sameFile(dir.at("a"), dir.at("link")));
    EXPECT_FALSE(fs.sameFile(dir.at("link"), dir.at("a")));
    EXPECT_TRUE(fs.sameFile(dir.at("link"), dir.at("link")));
}

// Whoever can put a link into the mod folder must not make the pass write the file it
// points at: a create makes the name fresh, any other write open fails, attributes stay
// the target's own. A folder that is a link (a player's pack moved to another disk) is
// written as the player meant.
TEST_F(FilesTest, AWriteNeverGoesThroughALinkAtTheName) {
    ScratchFolder outside;
    writeFile(outside.at("victim"), "victim");
    std::error_code failed;
    for (const char* name : {"created", "opened", "marked"})
        std::filesystem::create_symlink(outside.path() / "victim", dir.path() / name, failed);
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "linked", failed);
    if (failed) GTEST_SKIP() << "no symbolic links here: " << failed.message();
    EXPECT_TRUE(fs.isLink(dir.at("created")));
    EXPECT_FALSE(fs.isLink(outside.at("victim")));

    for (const FileOpenOptions& create :
         {kTargetCreate, FileOpenOptions::createExclusive(), FileOpenOptions::createSharedRead()}) {
        OpenedFile made = fs.open(dir.at("created"), create);
        ASSERT_TRUE(made) << made.error;
        made.file->write("new", 3);
        made.file->close();
        EXPECT_FALSE(fs.isLink(dir.at("created")));
        EXPECT_EQ(readFile(dir.at("created")), "new");
        std::filesystem::remove(dir.path() / "created");
        std::filesystem::create_symlink(outside.path() / "victim", dir.path() / "created");
    }
    for (const FileOpenOptions& write : {kExclusiveWrite, kExclusiveReadWrite})
        EXPECT_FALSE(fs.open(dir.at("opened"), write));
    EXPECT_TRUE(fs.open(dir.at("opened"), kExclusiveRead)) << "reading through it is harmless";
    EXPECT_FALSE(fs.setAttributes(dir.at("marked"), kAttrReadOnly));
    EXPECT_EQ(readFile(outside.at("victim")), "victim");
    EXPECT_EQ(*fs.attributes(outside.at("victim")) & kAttrReadOnly, 0u);

    OpenedFile pack = fs.open(dir.at("linked/pack.bin"), kTargetCreate);
    ASSERT_TRUE(pack) << pack.error;
    pack.file->write("pack", 4);
    pack.file->close();
    EXPECT_EQ(readFile(outside.at("pack.bin")), "pack");
}

TEST_F(FilesTest, SyncAndFlushFolder) {
    FileOpenOptions o = kTargetCreate;
    o.gatherBytes = 64;
    OpenedFile f = fs.open(dir.at("synced.txt"), o);
    ASSERT_TRUE(f);
    f.file->write("gathered", 8);
    f.file->sync();  // writes out what was gathered, too
    EXPECT_EQ(readFile(dir.at("synced.txt")), "gathered");
    f.file->close();
    EXPECT_THROW(f.file->sync(), FileError);
    EXPECT_TRUE(fs.flushFolder(dir.path().string()));
    // Windows writes every move through and has nothing to flush.
    if (fs.separator() == '/') {
        EXPECT_FALSE(fs.flushFolder(dir.at("missing")));
    }
    EXPECT_EQ(folderOf("Data\\Maps/a.txt"), "Data\\Maps");
    EXPECT_EQ(folderOf("a.txt"), "");
}

// Few files or many (then flushed a file system at a time where the system can), read-only
// ones among them: every one is synced, and the first that cannot be is told.
TEST_F(FilesTest, SyncFilesSyncsEveryOneOrTellsTheFirstThatFails) {
    for (const std::size_t count : {std::size_t{3}, std::size_t{40}}) {
        SCOPED_TRACE(count);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i) {
            paths.push_back(dir.at("s" + std::to_string(count) + "-" + std::to_string(i)));
            writeFile(paths.back(), "staged " + std::to_string(i));
        }
        fs.setAttributes(paths[1], kAttrReadOnly);
        EXPECT_EQ(fs.syncFiles(paths), count);
        EXPECT_EQ(readFile(paths[1]), "staged 1");
        paths[2] = dir.at("missing");
        EXPECT_EQ(fs.syncFiles(paths), 2u);
        fs.setAttributes(paths[1], 0);
    }
}

// A file written past a few windows of write-back (its data handed to the disk while it
// is written) reads back whole, and is free for a not-shared open and a new name as
// soon as it is closed, synced or not: nothing of the write-back holds it open.
TEST_F(FilesTest, ALargeWrittenFileIsWholeAndMovesRightAfterItCloses) {
    for (const bool synced : {true, false}) {
        SCOPED_TRACE(synced ? "synced" : "closed only");
        FileOpenOptions o = kTargetCreate;
        o.gatherBytes = 64 * 1024;
        OpenedFile f = fs.open(dir.at("large.tmp"), o);
        ASSERT_TRUE(f);
        std::string expected;
        for (int i = 0; i < 40; ++i) {
            const std::string chunk(512 * 1024 + 17 * i, static_cast<char>('a' + i % 26));
            f.file->write(chunk.data(), chunk.size());
            expected += chunk;
        }
        if (synced) f.file->sync();
        f.file->close();
        OpenedFile again = fs.open(dir.at("large.tmp"), kExclusiveReadWrite);
        ASSERT_TRUE(again) << "still held open";
        again.file->close();
        fs.rename(dir.at("large.tmp"), dir.at("large.bin"));
        EXPECT_EQ(readFile(dir.at("large.bin")), expected);
        fs.remove(dir.at("large.bin"));
    }
}

// One holder at a time, also within one process; the file goes with the lock.
TEST_F(FilesTest, LockIsHeldByOneAtATime) {
    const std::string path = dir.at("lock");
    LockResult first = fs.lock(path);
    ASSERT_TRUE(first.lock) << first.error;
    EXPECT_TRUE(fileExists(path));
    LockResult second = fs.lock(path);
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.heldElsewhere);
    first.lock.reset();
    EXPECT_FALSE(fileExists(path));
    LockResult third = fs.lock(path);
    EXPECT_TRUE(third.lock);
    third.lock.reset();

    LockResult nowhere = fs.lock(dir.at("missing/lock"));
    EXPECT_FALSE(nowhere.lock);
    EXPECT_FALSE(nowhere.heldElsewhere);
    EXPECT_NE(nowhere.error, 0u);
}

}  // namespace
}  // namespace qw
