// Quellwind's own files in .quellwind/: the accepted release survives any interruption
// of its write, and nothing garbled there stops a pass.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Files.h"
#include "tests/support/TestFiles.h"
#include "verify/OwnFiles.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// Stands for the process dying: not a FileError, so nothing on the way catches it.
struct Crash {};

// The real file layer, dying at the `crashAt`-th step of writing (an open for writing,
// a write, which then stops halfway, a close, a replace).
class CrashingFiles : public FileSystem {
  public:
    explicit CrashingFiles(int crashAt) : crashAt_(crashAt) {}

    OpenedFile open(const std::string& path, const FileOpenOptions& options) override {
        if (options.access != FileAccess::Read) step();
        OpenedFile opened = real_.open(path, options);
        if (opened) opened.file = std::make_unique<CrashingFile>(*this, std::move(opened.file));
        return opened;
    }
    void rename(const std::string& from, const std::string& to) override {
        step();
        real_.rename(from, to);
    }
    void replace(const std::string& from, const std::string& to) override {
        step();
        real_.replace(from, to);
    }
    void remove(const std::string& path) override { real_.remove(path); }
    bool createFolder(const std::string& path) override { return real_.createFolder(path); }
    std::optional<std::vector<std::string>> listFiles(const std::string& path) override {
        return real_.listFiles(path);
    }
    std::string currentFolder() override { return real_.currentFolder(); }
    bool setAttributes(const std::string& path, std::uint32_t attributes) override {
        return real_.setAttributes(path, attributes);
    }
    std::optional<std::uint32_t> attributes(const std::string& path) override {
        return real_.attributes(path);
    }
    char separator() const override { return real_.separator(); }
    std::size_t maxPathLength() const override { return real_.maxPathLength(); }

    int steps() const { return steps_; }

  private:
    class CrashingFile : public File {
      public:
        CrashingFile(CrashingFiles& owner, std::unique_ptr<File> real)
            : owner_(owner), real_(std::move(real)) {}
        std::size_t read(void* buffer, std::size_t size) override {
            return real_->read(buffer, size);
        }
        void write(const void* data, std::size_t size) override {
            if (owner_.dueNow()) {
                real_->write(data, size / 2);
                real_->close();
                throw Crash{};
            }
            real_->write(data, size);
        }
        std::uint64_t length() override { return real_->length(); }
        std::uint64_t modificationTime() override { return real_->modificationTime(); }
        std::uint64_t seek(std::int64_t offset, SeekFrom from) override {
            return real_->seek(offset, from);
        }
        bool setTimes(const FileTimes& times) override { return real_->setTimes(times); }
        void close() override {
            owner_.step();
            real_->close();
        }
        bool isOpen() const override { return real_->isOpen(); }

      private:
        CrashingFiles& owner_;
        std::unique_ptr<File> real_;
    };

    bool dueNow() { return ++steps_ == crashAt_; }
    void step() {
        if (dueNow()) throw Crash{};
    }

    FileSystem& real_ = systemFileSystem();
    int crashAt_;
    int steps_ = 0;
};

TEST(OwnFilesTest, AcceptedReleaseRoundTripsAndGarbageReadsAsNone) {
    ScratchFolder folder(true);
    FileSystem& files = systemFileSystem();
    EXPECT_EQ(loadAcceptedRelease(files), 0u);  // no folder, no file
    ASSERT_TRUE(saveAcceptedRelease(files, 20261217041500ull));
    EXPECT_EQ(loadAcceptedRelease(files), 20261217041500ull);
    ASSERT_TRUE(saveAcceptedRelease(files, 7));
    EXPECT_EQ(loadAcceptedRelease(files), 7u);
    EXPECT_EQ(test::listFiles(folder.path().string()),
              std::vector<std::string>{".quellwind/state"});

    const std::pair<const char*, std::uint64_t> texts[] = {
        {"QUELLWIND_STATE 1\r\nrelease 42\r\n", 42},
        {"QUELLWIND_STATE 1\nsomething 1\nrelease 42", 42},
        {"QUELLWIND_STATE 1\nrelease 4x2\n", 0},
        {"QUELLWIND_STATE 1\nrelease 99999999999999999999\n", 0},
        {"QUELLWIND_STATE 2\nrelease 42\n", 0},
        {"release 42\n", 0},
        {"", 0},
        {"QUELLWIND_STATE 1\nrel", 0},
    };
    for (const auto& [text, expected] : texts) {
        writeFile(folder.at(".quellwind/state"), text);
        EXPECT_EQ(loadAcceptedRelease(files), expected) << text;
    }
    // A folder in the file's place, or a file in the folder's place.
    std::filesystem::remove(folder.at(".quellwind/state"));
    std::filesystem::create_directory(folder.at(".quellwind/state"));
    EXPECT_EQ(loadAcceptedRelease(files), 0u);
    EXPECT_FALSE(saveAcceptedRelease(files, 9));
    std::filesystem::remove_all(folder.at(".quellwind"));
    writeFile(folder.at(".quellwind"), "not a folder");
    EXPECT_EQ(loadAcceptedRelease(files), 0u);
    EXPECT_FALSE(saveAcceptedRelease(files, 9));
}

TEST(OwnFilesTest, AnInterruptedWriteLeavesTheOldStateOrTheNew) {
    // Dies at every step of the write in turn; the step after the last is a clean run.
    for (int crashAt = 1;; ++crashAt) {
        SCOPED_TRACE(crashAt);
        ScratchFolder folder(true);
        ASSERT_TRUE(saveAcceptedRelease(systemFileSystem(), 100));
        CrashingFiles files(crashAt);
        bool crashed = false;
        try {
            saveAcceptedRelease(files, 20261217041500ull);
        } catch (const Crash&) {
            crashed = true;
        }
        const std::uint64_t after = loadAcceptedRelease(systemFileSystem());
        if (crashed) {
            EXPECT_TRUE(after == 100 || after == 20261217041500ull) << after;
        } else {
            EXPECT_EQ(after, 20261217041500ull);
        }
        // The next write succeeds, over whatever the interrupted one left.
        ASSERT_TRUE(saveAcceptedRelease(systemFileSystem(), 20261217041501ull));
        EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), 20261217041501ull);
        EXPECT_EQ(readFile(folder.at(".quellwind/state")),
                  "QUELLWIND_STATE 1\nrelease 20261217041501\n");
        if (!crashed) {
            EXPECT_GE(crashAt, 4);  // open, write, close and replace were all passed
            break;
        }
    }
}

TEST(OwnFilesTest, ReadSmallFileKeepsToItsLimit) {
    ScratchFolder folder(true);
    FileSystem& files = systemFileSystem();
    writeFile(folder.at("ten.txt"), "0123456789");
    EXPECT_EQ(readSmallFile(files, "ten.txt", 10), "0123456789");
    EXPECT_EQ(readSmallFile(files, "ten.txt", 9), std::nullopt);
    EXPECT_EQ(readSmallFile(files, "absent.txt", 10), std::nullopt);
}

}  // namespace
}  // namespace qw
