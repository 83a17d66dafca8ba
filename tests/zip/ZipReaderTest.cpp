// The zip reader against archives made here byte by byte, extracted into real
// scratch folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <limits>

#include "platform/Files.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"
#include "zip/ZipEntryMapping.h"
#include "zip/ZipReader.h"

namespace qw {
namespace {

namespace fs = std::filesystem;
using test::buildZip;
using test::unixMode;
using test::ZipItem;
using test::zipItem;

// Seconds from 1601-01-01 to 1970-01-01 UTC, the distance between the epoch of Windows file times
// and that of Unix time.
constexpr std::int64_t kEpochGap = 11644473600LL;

// File times count 100-nanosecond ticks, so the seconds are moved to the 1601 epoch and multiplied
// by ten million: 1000000000 becomes 12644473600 seconds and then 126444736000000000 ticks. The
// sum is made signed and cast last, so a time before 1970 still converts.
std::uint64_t fileTimeOf(std::int64_t unixSeconds) {
    return static_cast<std::uint64_t>((unixSeconds + kEpochGap) * 10000000LL);
}

// Local time minus UTC now, worked out another way than the reader does.
std::int64_t utcOffsetNow() {
    // mktime takes its fields as local time, so feeding it the UTC fields gives an instant that is
    // off by exactly the zone's offset. Two hours ahead of UTC, 12:00 UTC is read as 12:00 local,
    // which is 10:00 UTC, and the difference is +7200. The tests subtract this result from January
    // and February dates too, so the times they expect follow the offset in force today, not the
    // one of the item's date.
    const std::time_t now = std::time(nullptr);
    std::tm utc = *std::gmtime(&now);
    // gmtime leaves the summer time flag at 0. Without the local flag copied in, mktime would read
    // the fields as winter time and the offset would be an hour out during summer.
    utc.tm_isdst = std::localtime(&now)->tm_isdst;
    return static_cast<std::int64_t>(now - std::mktime(&utc));
}

// Marks the item as a folder in both ways the attribute field knows: the Unix mode of a directory,
// and 0x10, the DOS directory bit. The trailing slash of a name is not enough, as
// FileItemNamedLikeAFolderFails shows.
ZipItem folderItem(const std::string& name) {
    ZipItem i = zipItem(name, "", 0);
    i.externalAttributes = unixMode(040755) | 0x10;
    return i;
}

// About 400 KB that compresses well and is the same on every call, so a test can pack one copy and
// compare the extracted file with another.
std::string bigText() {
    std::string text;
    // 7919 shares no factor with 1000, so the line numbers run through all 1000 values (0, 919,
    // 838, ...) before they repeat. The largest product, 19999 * 7919, still fits an int.
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the map\n";
    return text;
}

// The archive lies in one scratch folder and extraction goes to another, so that everything()
// lists what extraction made and never the archive itself. Files a test puts into the work folder
// beforehand are listed as well.
class ZipReaderTest : public ::testing::Test {
  protected:
    std::unique_ptr<ZipReader> open(const std::vector<ZipItem>& items,
                                    ZipResult* result = nullptr) {
        return openBytes(buildZip(items), result);
    }
    // Each call rewrites the same update.zip, so a test that opens archives in a loop has to close
    // the previous reader first: an open reader still reads from that file and holds it against
    // writers.
    std::unique_ptr<ZipReader> openBytes(const std::string& bytes, ZipResult* result = nullptr) {
        test::writeFile(archive(), bytes);
        return ZipReader::Open(files, archive(), result);
    }
    std::string archive() const { return store.at("update.zip"); }
    std::string at(const std::string& relative) const { return work.at(relative); }
    bool exists(const std::string& relative) const {
        return fs::exists(fs::path(work.at(relative)));
    }
    // Lists the work folder with all its subfolders as relative names with forward slashes,
    // folders marked by a trailing slash: docs\readme.txt gives "docs/" and "docs/readme.txt".
    // Sorted, because directory iteration promises no order and the tests compare whole lists.
    std::vector<std::string> everything() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(work.path())) {
            out.push_back(fs::relative(e.path(), work.path()).generic_string() +
                          (e.is_directory() ? "/" : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    FileSystem& files = systemFileSystem();
    test::ScratchFolder store;
    // Has to be the current folder when a test opens its archive, because the reader resolves
    // target names against the folder current at that moment.
    test::ScratchFolder work{true};
};

TEST_F(ZipReaderTest, ResultTexts) {
    const std::pair<ZipResult, const char*> table[] = {
        {Success, "Success"},
        {FileOpenFailed, "Couldn't create/open file"},
        {FileWriteFailed, "Error writing to file"},
        {ArchiveCorrupt, "Zipfile is corrupt or not a zipfile"},
        {FileReadFailed, "Error reading file"},
        {PasswordRequired, "Correct password required"},
        {FaultyArguments, "Caller: faulty arguments"},
        {InflateFailed, "Zip-bug: an internal error during flation"},
    };
    // Compares the characters, not the pointers, so the wording itself is pinned. The code is
    // printed on failure to tell the rows apart.
    for (const auto& [code, text] : table) EXPECT_STREQ(text, zipResultText(code)) << code;
}

// The info is filled with marker values first, so that any write to it on the failing path shows
// up in the last checks.
TEST_F(ZipReaderTest, NoReaderIsFaultyArgumentsWithoutEffect) {
    ZipEntryInfo info;
    info.index = 77;
    info.name = "kept";
    EXPECT_EQ(FaultyArguments, ZipReader::GetEntryInfo(nullptr, -1, info));
    EXPECT_EQ(FaultyArguments, ZipReader::GetEntryInfo(nullptr, 0, info));
    EXPECT_EQ(FaultyArguments, ZipReader::ExtractToFile(nullptr, 0, "x.txt"));
    std::unique_ptr<ZipReader> none;
    EXPECT_EQ(FaultyArguments, ZipReader::Close(none));
    EXPECT_EQ(77, info.index);
    EXPECT_EQ("kept", info.name);
    EXPECT_TRUE(everything().empty());
}

// The result is set to Success before each failing open. Otherwise a FileOpenFailed left over from
// the previous check would pass for a fresh one.
TEST_F(ZipReaderTest, OpenRefusesMissingGarbageAndTruncatedArchives) {
    ZipResult result = Success;
    EXPECT_EQ(nullptr, ZipReader::Open(files, store.at("absent.zip"), &result));
    EXPECT_EQ(FileOpenFailed, result);

    result = Success;
    EXPECT_EQ(nullptr, openBytes(std::string(3000, 'x'), &result));
    EXPECT_EQ(FileOpenFailed, result);

    // Every cut of a small archive either fails to open or gives a reader whose
    // every answer is a result, never a crash, and nothing but complete files.
    const std::string whole =
        buildZip({zipItem("a.txt", "alpha alpha alpha"), zipItem("b/c.txt", bigText())});
    // Lengths go up in steps of 7 from the empty file. Each reader that does open is closed before
    // the next pass, which overwrites the archive.
    for (std::size_t length = 0; length < whole.size(); length += 7) {
        auto reader = openBytes(whole.substr(0, length), &result);
        if (!reader) {
            EXPECT_EQ(FileOpenFailed, result);
            continue;
        }
        ZipEntryInfo info;
        ZipReader::GetEntryInfo(reader.get(), -1, info);
        for (int i = 0; i < info.index; ++i) {
            // Failure is acceptable for a cut archive, but Success has to mean the complete
            // content: item 0 is the short text, item 1 the large one. An out file from a shorter
            // cut may already be there and is then replaced.
            if (ZipReader::ExtractToFile(reader.get(), i, "out" + std::to_string(i)) == Success) {
                EXPECT_EQ(i == 0 ? "alpha alpha alpha" : bigText(),
                          test::readFile(at("out" + std::to_string(i))));
            }
        }
        EXPECT_EQ(Success, ZipReader::Close(reader));
    }
}

// An archive without items is valid and opens. The result starts as an error and the name as "x",
// so the checks prove that Open writes Success and that the count query clears the name.
TEST_F(ZipReaderTest, EmptyArchiveHasNoItems) {
    ZipResult result = FaultyArguments;
    auto reader = open({}, &result);
    ASSERT_TRUE(reader);
    EXPECT_EQ(Success, result);
    ZipEntryInfo info;
    info.name = "x";
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), -1, info));
    EXPECT_EQ(0, info.index);
    EXPECT_EQ("", info.name);
    EXPECT_EQ(FaultyArguments, ZipReader::GetEntryInfo(reader.get(), 0, info));
    EXPECT_EQ(FaultyArguments, ZipReader::ExtractToFile(reader.get(), 0, "x"));
}

// Index -1 asks for the number of items and leaves the other checked fields zero; every other
// index outside 0 to count - 1 is refused. The smallest 32-bit value is among them because
// arithmetic on it, such as negation, would overflow.
TEST_F(ZipReaderTest, IndexesOutOfRangeLeaveInfoAlone) {
    auto reader = open({zipItem("a.txt", "a"), zipItem("b.txt", "b")});
    ASSERT_TRUE(reader);
    ZipEntryInfo count;
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), -1, count));
    EXPECT_EQ(2, count.index);
    EXPECT_EQ(0u, count.attributes);
    EXPECT_EQ(0u, count.modificationTime);
    EXPECT_EQ(0u, count.uncompressedSize);
    for (std::int32_t index : {-2, 2, 3, 1000, std::numeric_limits<std::int32_t>::min()}) {
        ZipEntryInfo info;
        info.name = "kept";
        EXPECT_EQ(FaultyArguments, ZipReader::GetEntryInfo(reader.get(), index, info)) << index;
        EXPECT_EQ("kept", info.name);
        EXPECT_EQ(FaultyArguments, ZipReader::ExtractToFile(reader.get(), index, "x")) << index;
    }
    // The special meaning of -1 belongs to GetEntryInfo alone: there is no item to extract under
    // it.
    EXPECT_EQ(FaultyArguments, ZipReader::ExtractToFile(reader.get(), -1, "x"));
    EXPECT_TRUE(everything().empty());
}

TEST_F(ZipReaderTest, ExtractsStoredDeflatedEmptyAndNestedItems) {
    const std::string text = bigText();
    // Method 0 stores the bytes as they are. The large text is packed instead, which the size
    // comparison at the end relies on, and the last item has a backslash in its name to show that
    // it separates folders too.
    auto reader = open({zipItem("stored.txt", "plain", 0), zipItem("maps/dm1/level.txt", text),
                        zipItem("empty.txt", "", 0), folderItem("maps/sub/"),
                        zipItem("docs\\readme.txt", "read me")});
    ASSERT_TRUE(reader);
    ZipEntryInfo count;
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), -1, count));
    ASSERT_EQ(5, count.index);
    for (int i = 0; i < count.index; ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), i, info));
        EXPECT_EQ(i, info.index);
        EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), i, info.name)) << info.name;
    }
    // Five items give eight entries: docs/, maps/ and maps/dm1/ have no items of their own, so
    // extraction has to make them on the way to the files. maps/sub/ comes from its folder item
    // and stays empty.
    EXPECT_EQ(
        (std::vector<std::string>{"docs/", "docs/readme.txt", "empty.txt", "maps/", "maps/dm1/",
                                  "maps/dm1/level.txt", "maps/sub/", "stored.txt"}),
        everything());
    EXPECT_EQ("plain", test::readFile(at("stored.txt")));
    EXPECT_EQ(text, test::readFile(at("maps/dm1/level.txt")));
    EXPECT_EQ("", test::readFile(at("empty.txt")));
    EXPECT_EQ("read me", test::readFile(at("docs/readme.txt")));

    ZipEntryInfo info;
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), 1, info));
    EXPECT_EQ(text.size(), info.uncompressedSize);
    EXPECT_LT(info.compressedSize, info.uncompressedSize);
}

// Items can be reached in any order and without a GetEntryInfo call before. The sequence 2, 0, 1,
// 0, 1 covers a skip from the start, a jump back, single steps forward and a step back. The target
// names differ from the stored ones, so each file shows which item was really read.
TEST_F(ZipReaderTest, PositionsBackwardsAndWithoutAskingFirst) {
    auto reader =
        open({zipItem("0.txt", "zero"), zipItem("1.txt", "one"), zipItem("2.txt", "two")});
    ASSERT_TRUE(reader);
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 2, "two"));
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "zero"));
    ZipEntryInfo info;
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), 1, info));
    EXPECT_EQ("1.txt", info.name);
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), 0, info));
    EXPECT_EQ("0.txt", info.name);
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 1, "one"));
    EXPECT_EQ("zero", test::readFile(at("zero")));
    EXPECT_EQ("one", test::readFile(at("one")));
    EXPECT_EQ("two", test::readFile(at("two")));
}

TEST_F(ZipReaderTest, NamesThatClimbOutAreRefusedBeforeAnythingIsMade) {
    // One level down and two up: the name ends beside the base folder although it starts inside
    // it. The check has to come before any folder is made, or "a/" would be left behind.
    ZipItem climbingFolder = folderItem("a/../../up/");
    auto reader = open({zipItem("../x", "x"), zipItem("a/..\\y", "y"), zipItem("..\\z", "z"),
                        climbingFolder, zipItem("ok/../..", "no")});
    ASSERT_TRUE(reader);
    for (int i = 0; i < 4; ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), i, info));
        EXPECT_EQ(FileOpenFailed, ZipReader::ExtractToFile(reader.get(), i, info.name))
            << info.name;
    }
    EXPECT_TRUE(everything().empty());
    // everything() sees only what lies below the work folder, so a file or folder that got out has
    // to be looked for in its parent.
    EXPECT_FALSE(fs::exists(work.path().parent_path() / "x"));
    EXPECT_FALSE(fs::exists(work.path().parent_path() / "up"));
    // A target name is tested as well as the stored one.
    EXPECT_EQ(FileOpenFailed, ZipReader::ExtractToFile(reader.get(), 4, "../escaped"));
    EXPECT_TRUE(everything().empty());
}

// Which names are refused is pinned with the other users of the name rule
// (tests/app/NameRuleTest.cpp); here that a refused item makes nothing at all.
TEST_F(ZipReaderTest, DriveWindowsOnlyAndOwnNamesAreRefused) {
    // Six kinds of refused names: a drive prefix, a Windows device name with an extension, a
    // folder ending in a dot, the program's own index behind a leading separator, and its own
    // folder as a file's parent and as a folder item. Capitals in INDEX.IDX and .QuellWind show
    // that case makes no difference.
    auto reader =
        open({zipItem("C:/drive.txt", "d"), zipItem("sub/con.txt", "c"), folderItem("dots./"),
              zipItem("/INDEX.IDX", "i"), zipItem(".quellwind\\state", "s"),
              folderItem(".QuellWind/"), zipItem("ok/fine.txt", "fine")});
    ASSERT_TRUE(reader);
    for (int i = 0; i < 6; ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), i, info));
        EXPECT_EQ(FileOpenFailed, ZipReader::ExtractToFile(reader.get(), i, info.name))
            << info.name;
    }
    EXPECT_TRUE(everything().empty());
    // The seventh item proves that the refusals came from the names and left the reader usable.
    // Its own two entries are the only ones in the folder.
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 6, "ok/fine.txt"));
    EXPECT_EQ((std::vector<std::string>{"ok/", "ok/fine.txt"}), everything());
}

// As unzip does: a leading separator is dropped, and the item lands below the base
// folder, its folders made as for any other.
TEST_F(ZipReaderTest, LeadingSeparatorsAreDropped) {
    auto reader = open({zipItem("/top.txt", "top"), zipItem("\\missing\\f.txt", "f"),
                        folderItem("//maps/"), zipItem("\\/", "none")});
    ASSERT_TRUE(reader);
    for (int i = 0; i < 3; ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), i, info));
        EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), i, info.name)) << info.name;
    }
    // Nothing is left of this name once its separators are dropped, so there is no file to create
    // and the item is refused.
    EXPECT_EQ(FileOpenFailed, ZipReader::ExtractToFile(reader.get(), 3, "\\/"));
    EXPECT_EQ((std::vector<std::string>{"maps/", "missing/", "missing/f.txt", "top.txt"}),
              everything());
    EXPECT_EQ("top", test::readFile(at("top.txt")));
}

// The item has a folder's name but is a file, so extraction makes the folders of its path and then
// has no file name left to open. That is why it fails and yet leaves both folders behind.
TEST_F(ZipReaderTest, FileItemNamedLikeAFolderFails) {
    auto reader = open({zipItem("maps/notdir/", "")});
    ASSERT_TRUE(reader);
    EXPECT_EQ(FileOpenFailed, ZipReader::ExtractToFile(reader.get(), 0, "maps/notdir/"));
    EXPECT_EQ((std::vector<std::string>{"maps/", "maps/notdir/"}), everything());
}

// An unsupported method, or a local header whose method differs from the central record's (8
// against 0 here), is already found when the item is described. GetEntryInfo then fails without
// touching the caller's info, and the intact item after the three can still be extracted.
TEST_F(ZipReaderTest, UnsupportedMethodAndDisagreeingHeadersAreCorrupt) {
    ZipItem bzip = zipItem("bzip.txt", "data", 0);
    bzip.method = 12;
    ZipItem odd = zipItem("odd.txt", "data", 0);
    odd.method = 99;
    ZipItem disagree = zipItem("disagree.txt", "data", 0);
    disagree.localMethod = 8;
    auto reader = open({bzip, odd, disagree, zipItem("fine.txt", "fine")});
    ASSERT_TRUE(reader);
    for (int i = 0; i < 3; ++i) {
        ZipEntryInfo info;
        info.name = "kept";
        EXPECT_EQ(ArchiveCorrupt, ZipReader::GetEntryInfo(reader.get(), i, info)) << i;
        EXPECT_EQ("kept", info.name);
        EXPECT_EQ(ArchiveCorrupt, ZipReader::ExtractToFile(reader.get(), i, "out.txt")) << i;
    }
    EXPECT_TRUE(everything().empty());
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 3, "fine.txt"));
}

TEST_F(ZipReaderTest, LocalExtraFieldBeyondTheFileIsAReadFailure) {
    ZipItem last = zipItem("last.txt", "x", 0);
    // Claims 65535 bytes of extra field where only a few dozen bytes of archive follow, so reading
    // it runs past the end of the file. That counts as a read failure rather than a corrupt
    // archive, and the first item is not affected.
    last.localExtraLength = 0xFFFF;
    auto reader = open({zipItem("first.txt", "first"), last});
    ASSERT_TRUE(reader);
    ZipEntryInfo info;
    EXPECT_EQ(FileReadFailed, ZipReader::GetEntryInfo(reader.get(), 1, info));
    EXPECT_EQ(FileReadFailed, ZipReader::ExtractToFile(reader.get(), 1, "last.txt"));
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "first.txt"));
    EXPECT_EQ(std::vector<std::string>{"first.txt"}, everything());
}

// A central record is found by walking over the ones before it, because their lengths vary. With
// the second of three broken, the third cannot be reached either, although it is intact itself.
TEST_F(ZipReaderTest, DamagedCentralRecordStopsPositioningThere) {
    std::string bytes =
        buildZip({zipItem("a.txt", "a", 0), zipItem("b.txt", "b", 0), zipItem("c.txt", "c", 0)});
    // Break the second central record's signature.
    std::size_t first = bytes.find("PK\x01\x02");
    // Searching from four bytes further on steps over the first signature, which would otherwise
    // be found again.
    std::size_t second = bytes.find("PK\x01\x02", first + 4);
    ASSERT_NE(std::string::npos, second);
    bytes[second + 3] = 9;
    auto reader = openBytes(bytes);
    ASSERT_TRUE(reader);
    ZipEntryInfo info;
    EXPECT_EQ(ArchiveCorrupt, ZipReader::GetEntryInfo(reader.get(), 2, info));
    EXPECT_EQ(ArchiveCorrupt, ZipReader::GetEntryInfo(reader.get(), 1, info));
    // Asked for after two failures on purpose: a failed walk must not keep the reader from going
    // back to the first item.
    EXPECT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), 0, info));
    EXPECT_EQ(ArchiveCorrupt, ZipReader::ExtractToFile(reader.get(), 1, "b.txt"));
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "a.txt"));
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, everything());
}

// The reader takes no password, so an encrypted item can be extracted only when the check byte in
// its encryption header comes out right with the keys the reader starts from. A wrong check byte
// gives PasswordRequired and keeps the old file. Flag 8 marks an item whose CRC and sizes follow
// its data in a descriptor.
TEST_F(ZipReaderTest, EncryptedItemsAreTestedWithUnkeyedKeys) {
    struct Case {
        const char* name;
        std::uint16_t method;
        std::uint16_t flags;
        bool wrongCheck;
        ZipResult expected;
    };
    const Case cases[] = {
        {"stored.bin", 0, 0, false, Success},
        {"deflated.bin", 8, 0, false, Success},
        {"descriptor.bin", 8, 8, false, Success},
        {"wrong-stored.bin", 0, 0, true, PasswordRequired},
        {"wrong-deflated.bin", 8, 8, true, PasswordRequired},
    };
    const std::string content = bigText();
    std::vector<ZipItem> items;
    for (const Case& c : cases) {
        ZipItem i = zipItem(c.name, content, c.method);
        i.flags = c.flags;
        i.encrypt = true;
        i.wrongCheckByte = c.wrongCheck;
        items.push_back(i);
        test::writeFile(at(c.name), "previous version");
    }
    auto reader = open(items);
    ASSERT_TRUE(reader);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const Case& c = cases[i];
        ZipEntryInfo info;
        ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), i, info));
        EXPECT_EQ(c.expected, ZipReader::ExtractToFile(reader.get(), i, info.name)) << c.name;
        EXPECT_EQ(c.expected == Success ? content : "previous version", test::readFile(at(c.name)))
            << c.name;
    }
    // Each target existed before and was either replaced or kept, so five items mean exactly five
    // entries. A leftover temporary file would be a sixth.
    EXPECT_EQ(items.size(), everything().size());  // no temporary file left
}

TEST_F(ZipReaderTest, CrcMismatchLeavesTheTargetAsItWas) {
    // Stored and deflated data are both tried, since only the second goes through the inflater.
    for (std::uint16_t method : {0, 8}) {
        ZipItem bad = zipItem("bad.txt", bigText(), method);
        bad.crc = 0x12345678;
        test::writeFile(at("bad.txt"), "good old file");
        auto reader = open({bad, zipItem("good.txt", "good")});
        ASSERT_TRUE(reader);
        // The checksum can be judged only once the whole item has been unpacked. The old file
        // survives because the data goes to a temporary file first and takes the target's name
        // only after the check.
        EXPECT_EQ(ArchiveCorrupt, ZipReader::ExtractToFile(reader.get(), 0, "bad.txt"));
        EXPECT_EQ("good old file", test::readFile(at("bad.txt")));
        EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 1, "good.txt"));
        EXPECT_EQ((std::vector<std::string>{"bad.txt", "good.txt"}), everything());
        ZipReader::Close(reader);
    }
}

TEST_F(ZipReaderTest, DamagedDeflateDataFailsWithoutPartialFiles) {
    std::string bytes = buildZip({zipItem("big.txt", bigText())});
    // Scribble over the middle of the compressed data.
    for (std::size_t i = 200; i < 260; ++i) bytes[i] = static_cast<char>(i * 31);
    auto reader = openBytes(bytes);
    ASSERT_TRUE(reader);
    // Which error comes depends on where the damage shows: data that is no valid deflate stream
    // stops the inflater, while data that still decodes gives other bytes and fails the checksum.
    // Both are accepted, but neither may leave a file or a part of one.
    const ZipResult result = ZipReader::ExtractToFile(reader.get(), 0, "big.txt");
    EXPECT_TRUE(result == InflateFailed || result == ArchiveCorrupt) << result;
    EXPECT_TRUE(everything().empty());
}

// A staged item is written straight into its name, which nothing reads before it is
// whole: no part name is made, an old file of that name is emptied first, and an item
// that fails leaves nothing of itself.
TEST_F(ZipReaderTest, StagedItemsAreWrittenStraightIntoTheirNames) {
    for (std::uint16_t method : {0, 8}) {
        SCOPED_TRACE(method);
        ZipItem bad = zipItem("Maps/bad.txt", bigText(), method);
        bad.crc = 0x12345678;
        fs::create_directories(at("Maps"));
        test::writeFile(at("Maps/old.txt.tmp"), std::string(100000, 'o'));
        auto reader = open({zipItem("Maps/old.txt", bigText(), method), bad});
        ASSERT_TRUE(reader);
        EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "Maps/old.txt.tmp",
                                                    ZipReader::Write::Staged));
        EXPECT_EQ(bigText(), test::readFile(at("Maps/old.txt.tmp")));
        EXPECT_EQ(ArchiveCorrupt, ZipReader::ExtractToFile(reader.get(), 1, "Maps/bad.txt.tmp",
                                                           ZipReader::Write::Staged));
        // The failed item's staged file is gone although it was written directly under that name.
        // Only the folder and the good item's file remain.
        EXPECT_EQ((std::vector<std::string>{"Maps/", "Maps/old.txt.tmp"}), everything());
        ZipReader::Close(reader);
        // The next pass starts from a clean folder again, so what the stored pass wrote cannot
        // stand in for the deflated one's result.
        fs::remove_all(at("Maps"));
    }
}

TEST_F(ZipReaderTest, ExistingTargetIsReplaced) {
    // Far longer than the three new bytes, so that any rest of the old file behind the new content
    // would be noticed.
    test::writeFile(at("map.txt"), std::string(100000, 'o'));
    auto reader = open({zipItem("map.txt", "new")});
    ASSERT_TRUE(reader);
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "map.txt"));
    EXPECT_EQ("new", test::readFile(at("map.txt")));
    EXPECT_EQ(std::vector<std::string>{"map.txt"}, everything());
}

// A run stopped mid-item leaves its temporary file; the next extraction reuses the
// name instead of leaving one more leftover behind. One that another opener holds
// stays as it is.
TEST_F(ZipReaderTest, LeftoverTemporaryFilesAreReclaimed) {
    // Three leftovers under the temporary names the items would use: an ordinary one, a read-only
    // one, whose attribute must not get in the way, and one that is held open. All three items
    // have to succeed regardless.
    test::writeFile(at("map.txt.qwpart"), "half");
    test::writeFile(at("locked.txt.qwpart"), "half");
    ASSERT_TRUE(files.setAttributes(at("locked.txt.qwpart"), kAttrReadOnly));
    test::writeFile(at("held.txt.qwpart"), "someone's");
    FileOpenOptions holdOptions;
    holdOptions.access = FileAccess::ReadWrite;
    OpenedFile holder = files.open(at("held.txt.qwpart"), holdOptions);
    ASSERT_TRUE(holder);

    const std::vector<std::string> names = {"map.txt", "locked.txt", "held.txt"};
    auto reader =
        open({zipItem(names[0], "map"), zipItem(names[1], "locked"), zipItem(names[2], "held")});
    ASSERT_TRUE(reader);
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), i, names[i])) << names[i];
    }
    // The hold lasts through all three extractions and ends only before the contents are checked.
    holder.file->close();

    EXPECT_EQ("map", test::readFile(at("map.txt")));
    EXPECT_EQ("locked", test::readFile(at("locked.txt")));
    EXPECT_EQ("held", test::readFile(at("held.txt")));
    EXPECT_EQ("someone's", test::readFile(at("held.txt.qwpart")));
    // The two reclaimed leftovers are gone because they became map.txt and locked.txt. held.txt
    // was written by way of another name, and that name is not left behind either.
    EXPECT_EQ((std::vector<std::string>{"held.txt", "held.txt.qwpart", "locked.txt", "map.txt"}),
              everything());
}

TEST_F(ZipReaderTest, AttributesFollowTheHost) {
    struct Case {
        std::uint16_t versionMadeBy;
        std::uint32_t external;
        std::uint32_t expected;
    };
    // The high byte of the version names the host that wrote the item and decides how the
    // attributes are read. Host 3, Unix, keeps a mode in the upper 16 bits: every item gets 0x20,
    // a directory adds 0x10, and a missing owner write bit adds 0x01, so 0100444 gives 0x21. Host
    // 0 keeps DOS bits in the low byte, of which 0x37 are let through. Host 10 is read like Unix,
    // so its 0x10 counts as an empty mode and gives 0x21.
    const Case cases[] = {
        {0x0314, unixMode(0100644), 0x20},
        {0x0314, unixMode(040755), 0x30},
        {0x0314, unixMode(0100444), 0x21},
        {0x0014, 0x21, 0x21},
        {0x0014, 0xFFFFFFFF, 0x37},
        {0x0B14, 0x10, 0x10},
        {0x0A14, 0x10, 0x21},  // NTFS (10) is not among the hosts that store attribute bytes
        {0x0714, 0x06, 0x06},
        {0x0E14, 0x01, 0x01},
        {0x1314, unixMode(0100600), 0x20},
        {0x0314, 0, 0x21},
    };
    std::vector<ZipItem> items;
    for (const Case& c : cases) {
        ZipItem i = zipItem("f" + std::to_string(items.size()), "x", 0);
        i.versionMadeBy = c.versionMadeBy;
        i.externalAttributes = c.external;
        items.push_back(i);
    }
    auto reader = open(items);
    ASSERT_TRUE(reader);
    for (std::size_t i = 0; i < items.size(); ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(Success,
                  ZipReader::GetEntryInfo(reader.get(), static_cast<std::int32_t>(i), info));
        EXPECT_EQ(cases[i].expected, info.attributes) << i;
    }
}

TEST_F(ZipReaderTest, ReadOnlyItemBecomesAReadOnlyFile) {
    ZipItem locked = zipItem("locked.txt", "locked", 0);
    // A mode without any write bit, which the reader reports as the read-only attribute. It can be
    // set only after the content has been written.
    locked.externalAttributes = unixMode(0100444);
    auto reader = open({locked});
    ASSERT_TRUE(reader);
    ASSERT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "locked.txt"));
    EXPECT_EQ("locked", test::readFile(at("locked.txt")));
    const auto attributes = files.attributes(at("locked.txt"));
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(*attributes & kAttrReadOnly);
    // A second extraction cannot replace a read-only file and leaves no leftovers.
    EXPECT_EQ(FileOpenFailed, ZipReader::ExtractToFile(reader.get(), 0, "locked.txt"));
    EXPECT_EQ(std::vector<std::string>{"locked.txt"}, everything());
}

// The flag bits 1, 2 and 4 stand for modification, access and creation time, and the block holds
// only the times whose bits are set, in that order. All eight combinations are tried: with flags 5
// the block has two times, the second is the creation time, and the access time stays the DOS one.
TEST_F(ZipReaderTest, UtBlockReplacesTheTimesItsFlagsName) {
    const std::int32_t mod = 1000000000, acc = 1100000000, cre = 1200000000;
    // 2025-01-12 12:00:00 local time.
    const std::int64_t dosLocal = 1736683200LL;
    // A DOS date is local time without a zone, so the offset is taken off to get UTC: two hours
    // ahead of it, 12:00 local is 10:00 UTC.
    const std::uint64_t dos = fileTimeOf(dosLocal - utcOffsetNow());
    std::vector<ZipItem> items;
    for (std::uint8_t flags = 0; flags < 8; ++flags) {
        std::vector<std::int32_t> times;
        if (flags & 1) times.push_back(mod);
        if (flags & 2) times.push_back(acc);
        if (flags & 4) times.push_back(cre);
        ZipItem i = zipItem("t" + std::to_string(flags), "t", 0);
        // Another block first: it is stepped over.
        i.localExtra =
            test::extraBlock(0x7875, std::string(11, '\1')) + test::utBlock(flags, times);
        items.push_back(i);
    }
    auto reader = open(items);
    ASSERT_TRUE(reader);
    for (std::uint8_t flags = 0; flags < 8; ++flags) {
        ZipEntryInfo info;
        ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), flags, info));
        EXPECT_EQ(flags & 1 ? fileTimeOf(mod) : dos, info.modificationTime) << int(flags);
        EXPECT_EQ(flags & 2 ? fileTimeOf(acc) : dos, info.accessTime) << int(flags);
        EXPECT_EQ(flags & 4 ? fileTimeOf(cre) : dos, info.creationTime) << int(flags);
    }
}

TEST_F(ZipReaderTest, TruncatedAndOddExtraFieldsKeepDosTimes) {
    const std::uint64_t dos = fileTimeOf(1736683200LL - utcOffsetNow());
    // Whole, this is 17 bytes: two of id, two of length, one of flags and three times of four
    // bytes. The cases below cut it short while its length field still says 13, so the reader has
    // to go by the bytes that are there.
    const std::string ut = test::utBlock(7, {1000000000, 1100000000, 1200000000});
    struct Case {
        std::string extra;
        bool modFromBlock;
        bool accFromBlock;
    };
    const Case cases[] = {
        {ut.substr(0, 4 + 1 + 4), true, false},      // only the first time fits
        {ut.substr(0, 4 + 1 + 4 + 3), true, false},  // second time cut short
        {ut.substr(0, 5), false, false},             // flags only
        {ut.substr(0, 4), false, false},             // four bytes are never scanned
        {test::extraBlock(0x0001, "abcdefgh"), false, false},
        {test::utBlock(1, {1000000000}) + test::utBlock(3, {5, 6}), true,
         false},                                                  // first block wins
        {std::string("\x11\x22\xFF\xFF", 4) + ut, false, false},  // size runs past the end
    };
    std::vector<ZipItem> items;
    for (const Case& c : cases) {
        ZipItem i = zipItem("e" + std::to_string(items.size()), "e", 0);
        i.localExtra = c.extra;
        items.push_back(i);
    }
    auto reader = open(items);
    ASSERT_TRUE(reader);
    for (std::size_t i = 0; i < items.size(); ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(Success,
                  ZipReader::GetEntryInfo(reader.get(), static_cast<std::int32_t>(i), info))
            << i;
        EXPECT_EQ(cases[i].modFromBlock ? fileTimeOf(1000000000) : dos, info.modificationTime) << i;
        EXPECT_EQ(cases[i].accFromBlock ? fileTimeOf(1100000000) : dos, info.accessTime) << i;
        // No case holds a creation time that may be used: either the cut comes before it or no
        // block that counts names it. It therefore stays the DOS time throughout.
        EXPECT_EQ(dos, info.creationTime) << i;
    }
}

TEST_F(ZipReaderTest, InvalidDosDatesGiveTheFixedTime) {
    // The upper 16 bits are the date (year since 1980, shifted by 9, month by 5, day), the lower
    // 16 the time (hour shifted by 11, minute by 5, seconds halved). So 45 is 2025, and 30 in the
    // lowest bits means second 60. Such values must give the fixed time and not roll over, as 30
    // February would to 2 March.
    const std::uint32_t invalid[] = {
        0x00000000,                                   // month 0, day 0
        (1u << 5 | 0u) << 16,                         // day 0
        (13u << 5 | 1u) << 16,                        // month 13
        (45u << 9 | 2u << 5 | 30u) << 16,             // 30 February 2025
        (45u << 9 | 1u << 5 | 1u) << 16 | 24u << 11,  // hour 24
        (45u << 9 | 1u << 5 | 1u) << 16 | 60u << 5,   // minute 60
        (45u << 9 | 1u << 5 | 1u) << 16 | 30u,        // second 60
    };
    std::vector<ZipItem> items;
    for (std::uint32_t d : invalid) {
        ZipItem i = zipItem("d" + std::to_string(items.size()), "d", 0);
        i.dosDateTime = d;
        items.push_back(i);
    }
    // The counterpart to the invalid dates: 44 is 2024, a leap year, so 29 February has to be
    // accepted. It goes last, which makes its index equal to the number of invalid entries.
    ZipItem leap = zipItem("leap", "l", 0);
    leap.dosDateTime = (44u << 9 | 2u << 5 | 29u) << 16;  // 29 February 2024
    items.push_back(leap);
    auto reader = open(items);
    ASSERT_TRUE(reader);
    for (std::size_t i = 0; i < std::size(invalid); ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(Success,
                  ZipReader::GetEntryInfo(reader.get(), static_cast<std::int32_t>(i), info));
        EXPECT_EQ(zip::kInvalidDosTime, info.modificationTime) << i;
        EXPECT_EQ(zip::kInvalidDosTime, info.creationTime) << i;
    }
    ZipEntryInfo info;
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(
                           reader.get(), static_cast<std::int32_t>(std::size(invalid)), info));
    EXPECT_EQ(fileTimeOf(1709164800LL - utcOffsetNow()), info.modificationTime);
}

TEST_F(ZipReaderTest, ExtractedFileCarriesItsTimes) {
    ZipItem timed = zipItem("timed.txt", "", 0);
    timed.localExtra = test::utBlock(3, {1000000000, 1100000000});
    auto reader = open({timed});
    ASSERT_TRUE(reader);
    ASSERT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "timed.txt"));
    // The times are read from the file system before anything opens the file, because reading its
    // content could move the access time.
    struct stat st {};
    ASSERT_EQ(0, ::stat(at("timed.txt").c_str(), &st));
    EXPECT_EQ(1000000000, static_cast<std::int64_t>(st.st_mtime));
    EXPECT_EQ(1100000000, static_cast<std::int64_t>(st.st_atime));
}

TEST_F(ZipReaderTest, BaseFolderIsTheOneCurrentAtOpen) {
    auto reader = open({zipItem("here.txt", "here")});
    ASSERT_TRUE(reader);
    // Becomes the current folder after the archive was opened. The item must still land in the
    // work folder, and this one has to stay empty.
    test::ScratchFolder elsewhere(true);
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 0, "here.txt"));
    EXPECT_EQ("here", test::readFile(at("here.txt")));
    EXPECT_TRUE(test::listFiles(elsewhere.path().string()).empty());
}

TEST_F(ZipReaderTest, LengthLimitsRefuseBeforeCreatingAnything) {
    const std::string longName = std::string(150, 'n') + "/" + std::string(109, 'm');  // 260 bytes
    auto reader = open({zipItem(longName, "long"), zipItem("short.txt", "s")});
    ASSERT_TRUE(reader);
    ZipEntryInfo info;
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), 0, info));
    EXPECT_EQ(longName, info.name);  // reported whole, never cut
    // The limit here is on the stored name: the second item later succeeds with a target path that
    // can be much longer than 260 bytes. The next check is the reverse, a short stored name with a
    // target that is too long.
    EXPECT_EQ(FileOpenFailed, ZipReader::ExtractToFile(reader.get(), 0, info.name));
    EXPECT_EQ(FileOpenFailed, ZipReader::ExtractToFile(reader.get(), 1, std::string(5000, 'x')));
    EXPECT_TRUE(everything().empty());

    // A target exactly at the platform's limit still works, though no longer
    // temporary name fits beside it.
    const std::size_t limit = files.separator() == '\\' ? 259 : 4095;
    const std::size_t base = work.path().string().size() + 1;
    // The sizes below are unsigned, so without this room the subtractions would wrap around to
    // huge lengths.
    ASSERT_LT(base + 120, limit);
    std::string target;
    // Adds folder names of at most 100 characters until about 120 are left for the file name,
    // which keeps each part well below the usual limit of 255 for a single name. With a limit of
    // 4095 and a base of 20 that is 39 full parts and one of 16 characters, 3956 with their
    // slashes, and 119 remain for the file.
    while (base + target.size() + 120 < limit)
        target +=
            std::string(std::min<std::size_t>(100, limit - base - target.size() - 120), 'd') + "/";
    target += std::string(limit - base - target.size(), 'f');
    ASSERT_EQ(limit, base + target.size());
    EXPECT_EQ(Success, ZipReader::ExtractToFile(reader.get(), 1, target));
    EXPECT_EQ("s", test::readFile(at(target)));
    // One character more puts the path past the limit, and the same item is refused.
    EXPECT_EQ(FileOpenFailed, ZipReader::ExtractToFile(reader.get(), 1, target + "g"));
}

// While the reader is open, others may read the archive but neither write nor remove it, so its
// items cannot change between being described and being extracted.
TEST_F(ZipReaderTest, ArchiveIsHeldForReadingUntilClose) {
    auto reader = open({zipItem("a.txt", "a")});
    ASSERT_TRUE(reader);
    FileOpenOptions readOptions;
    readOptions.share = FileShare::Read;
    EXPECT_TRUE(files.open(archive(), readOptions));
    FileOpenOptions writeOptions;
    writeOptions.access = FileAccess::Write;
    EXPECT_FALSE(files.open(archive(), writeOptions));
    EXPECT_THROW(files.remove(archive()), FileError);
    EXPECT_EQ(Success, ZipReader::Close(reader));
    // Close also empties the caller's pointer, so a closed reader cannot be used by mistake. The
    // removal that failed above now succeeds, which shows that the hold on the file ended with it.
    EXPECT_EQ(nullptr, reader);
    EXPECT_NO_THROW(files.remove(archive()));
}

}  // namespace
}  // namespace qw
