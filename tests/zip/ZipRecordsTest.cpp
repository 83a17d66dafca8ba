// What an archive's records claim, believed only as far as the file can hold it:
// item counts, zip64 sizes and extra fields padded for alignment. Archives are made
// here byte by byte and unpacked the way the update run does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "platform/Files.h"
#include "tests/support/ForwardingFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"
#include "zip/ZipReader.h"

namespace qw {
namespace {

namespace fs = std::filesystem;
using test::buildZip;
using test::ZipEnd;
using test::ZipItem;
using test::zipItem;

// The system's files, counting the reads made on files opened for reading: the
// work of walking an archive's records, without timing anything.
class CountingFileSystem : public test::ForwardingFileSystem {
  public:
    explicit CountingFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

    OpenedFile open(const std::string& path, const FileOpenOptions& options) override {
        OpenedFile opened = ForwardingFileSystem::open(path, options);
        if (opened && options.access == FileAccess::Read)
            opened.file = std::make_unique<CountingFile>(std::move(opened.file), reads);
        return opened;
    }

    std::uint64_t reads = 0;

  private:
    class CountingFile : public test::ForwardingFile {
      public:
        CountingFile(std::unique_ptr<File> inner, std::uint64_t& reads)
            : ForwardingFile(std::move(inner)), reads_(reads) {}
        std::size_t read(void* buffer, std::size_t size) override {
            ++reads_;
            return ForwardingFile::read(buffer, size);
        }

      private:
        std::uint64_t& reads_;
    };
};

class ZipRecordsTest : public ::testing::Test {
  protected:
    std::unique_ptr<ZipReader> openBytes(const std::string& bytes, ZipResult* result = nullptr) {
        test::writeFile(archive(), bytes);
        return ZipReader::Open(files, archive(), result);
    }
    std::string archive() const { return store.at("update.zip"); }

    // The update run's loop: the count, then describe and extract each index. The
    // result of each index, in order.
    std::vector<ZipResult> unpackAll(ZipReader* reader) {
        std::vector<ZipResult> results;
        ZipEntryInfo count;
        EXPECT_EQ(Success, ZipReader::GetEntryInfo(reader, -1, count));
        for (std::int32_t i = 0; i < count.index; ++i) {
            ZipEntryInfo info;
            const ZipResult described = ZipReader::GetEntryInfo(reader, i, info);
            const ZipResult extracted = ZipReader::ExtractToFile(reader, i, info.name);
            results.push_back(described != Success ? described : extracted);
        }
        return results;
    }

    FileSystem& files = systemFileSystem();
    test::ScratchFolder store;
    test::ScratchFolder work{true};
};

TEST_F(ZipRecordsTest, CountBeyondWhatTheFileCanHoldIsNoArchive) {
    const std::vector<ZipItem> one = {zipItem("a.txt", "alpha", 0)};
    // Counts have fixed widths, so the length does not depend on the count.
    const std::uint64_t length = buildZip(one, ZipEnd{0, true}).size();
    ASSERT_EQ(length,
              buildZip(one, ZipEnd{std::numeric_limits<std::uint64_t>::max(), true}).size());
    const struct {
        const char* name;
        ZipEnd end;
    } refused[] = {
        {"zip64 count of 2^63", {std::uint64_t{1} << 63, true}},
        {"zip64 count of 2^64 - 1", {std::numeric_limits<std::uint64_t>::max(), true}},
        {"zip64 count one beyond 46 bytes each", {length / 46 + 1, true}},
        {"classic count of 65534", {65534, false}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ZipResult result = Success;
        EXPECT_EQ(nullptr, openBytes(buildZip(one, c.end), &result));
        EXPECT_EQ(FileOpenFailed, result);
    }

    // The largest count that fits opens; the items past the one it holds fail and
    // the loop ends.
    auto reader = openBytes(buildZip(one, ZipEnd{length / 46, true}));
    ASSERT_TRUE(reader);
    const std::vector<ZipResult> results = unpackAll(reader.get());
    ASSERT_EQ(length / 46, results.size());
    EXPECT_EQ(Success, results[0]);
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_EQ(ArchiveCorrupt, results[i]) << i;
    EXPECT_EQ("alpha", test::readFile(work.at("a.txt")));
}

TEST_F(ZipRecordsTest, OverstatedCountCostsNoWalkPerMissingIndex) {
    // Many real items and a claimed count well beyond them, padded so that it fits
    // the file. Each missing index must fail at once: walking all the real records
    // again for each would make the work grow with the square of the archive's size.
    // Descriptions only: thousands of files are not the point here.
    std::vector<ZipItem> items;
    for (int i = 0; i < 3000; ++i) items.push_back(zipItem("i" + std::to_string(i), "", 0));
    items.push_back(zipItem("filler", std::string(600000, 'f'), 0));
    const std::string bytes = buildZip(items, ZipEnd{std::uint64_t{15000}, true});
    ASSERT_GE(bytes.size() / 46, 15000u);
    test::writeFile(archive(), bytes);
    CountingFileSystem counting(files);
    auto reader = ZipReader::Open(counting, archive());
    ASSERT_TRUE(reader);
    ZipEntryInfo count;
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), -1, count));
    ASSERT_EQ(15000, count.index);
    int described = 0;
    for (std::int32_t i = 0; i < count.index; ++i) {
        ZipEntryInfo info;
        const ZipResult result = ZipReader::GetEntryInfo(reader.get(), i, info);
        if (result == Success) {
            ++described;
        } else {
            EXPECT_EQ(ArchiveCorrupt, result) << i;
            EXPECT_EQ(ArchiveCorrupt, ZipReader::ExtractToFile(reader.get(), i, "x")) << i;
        }
    }
    EXPECT_EQ(3001, described);
    // A few reads per real item (its central record, its local header); none for
    // the missing ones.
    EXPECT_LT(counting.reads, 4u * 3001u);
    // Going back still works after the failures.
    ZipEntryInfo first;
    ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), 0, first));
    EXPECT_EQ("i0", first.name);
}

TEST_F(ZipRecordsTest, PaddedExtraFieldsAndZip64SizesExtract) {
    std::vector<ZipItem> items;
    for (std::size_t pad = 1; pad <= 3; ++pad) {
        const std::string zeros(pad, '\0');
        ZipItem local = zipItem("local" + std::to_string(pad) + ".txt", "local padding", 0);
        local.localExtra = zeros;
        ZipItem central = zipItem("central" + std::to_string(pad) + ".txt", "central padding");
        central.centralExtra = zeros;
        ZipItem both = zipItem("both" + std::to_string(pad) + ".txt", "both padded", 0);
        both.localExtra = zeros;
        both.centralExtra = zeros;
        items.insert(items.end(), {local, central, both});
    }
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "zip64 line " + std::to_string(i) + "\n";
    ZipItem deflated64 = zipItem("maps/deflated64.txt", text);
    deflated64.zip64Sizes = true;
    ZipItem stored64 = zipItem("stored64.txt", "stored with zip64 sizes", 0);
    stored64.zip64Sizes = true;
    items.insert(items.end(), {deflated64, stored64, zipItem("after.txt", "after")});

    for (bool zip64End : {false, true}) {
        SCOPED_TRACE(zip64End ? "zip64 end record" : "classic end record");
        auto reader = openBytes(buildZip(items, ZipEnd{std::nullopt, zip64End}));
        ASSERT_TRUE(reader);
        const std::vector<ZipResult> results = unpackAll(reader.get());
        ASSERT_EQ(items.size(), results.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(Success, results[i]) << items[i].name;
            EXPECT_EQ(items[i].data, test::readFile(work.at(items[i].name))) << items[i].name;
        }
        ZipEntryInfo info;
        ASSERT_EQ(Success, ZipReader::GetEntryInfo(reader.get(), 9, info));
        EXPECT_EQ(text.size(), info.uncompressedSize);
        EXPECT_LT(info.compressedSize, info.uncompressedSize);
        ZipReader::Close(reader);
        for (const auto& entry : fs::directory_iterator(work.path())) fs::remove_all(entry);
    }
}

}  // namespace
}  // namespace qw
