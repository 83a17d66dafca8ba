// The release switch alone, in a scratch folder on the disk the bench runs on:
// switch-bench <folder> [files]. Makes FILES current versions (4 KiB each, in
// folders of 100) and their staged new versions, switches them in under the journal,
// and prints the time it took and how many syncs and folder flushes reached the disk.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ReleaseSwitch.h"
#include "platform/Files.h"

namespace qw {
namespace {

// The system's file layer, counting what waits for the disk.
class CountingFiles : public FileSystem {
  public:
    OpenedFile open(const std::string& path, const FileOpenOptions& options) override {
        OpenedFile opened = inner_.open(path, options);
        if (opened && options.access != FileAccess::Read)
            opened.file = std::make_unique<CountingFile>(*this, std::move(opened.file));
        return opened;
    }
    void rename(const std::string& from, const std::string& to) override {
        inner_.rename(from, to);
    }
    void replace(const std::string& from, const std::string& to) override {
        inner_.replace(from, to);
    }
    void link(const std::string& from, const std::string& to) override { inner_.link(from, to); }
    bool sameFile(const std::string& a, const std::string& b) override {
        return inner_.sameFile(a, b);
    }
    bool isLink(const std::string& path) override { return inner_.isLink(path); }
    bool replaceable(const std::string& path) override { return inner_.replaceable(path); }
    void remove(const std::string& path) override { inner_.remove(path); }
    bool flushFolder(const std::string& folder) override {
        ++flushes;
        return inner_.flushFolder(folder);
    }
    LockResult lock(const std::string& path) override { return inner_.lock(path); }
    bool createFolder(const std::string& path) override { return inner_.createFolder(path); }
    std::optional<std::vector<std::string>> listFiles(const std::string& path) override {
        return inner_.listFiles(path);
    }
    std::string currentFolder() override { return inner_.currentFolder(); }
    bool setAttributes(const std::string& path, std::uint32_t attributes) override {
        return inner_.setAttributes(path, attributes);
    }
    std::optional<std::uint32_t> attributes(const std::string& path) override {
        return inner_.attributes(path);
    }
    char separator() const override { return inner_.separator(); }
    std::size_t maxPathLength() const override { return inner_.maxPathLength(); }

    int syncs = 0;
    int flushes = 0;

  private:
    class CountingFile : public File {
      public:
        CountingFile(CountingFiles& owner, std::unique_ptr<File> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        std::size_t read(void* buffer, std::size_t size) override {
            return inner_->read(buffer, size);
        }
        void write(const void* data, std::size_t size) override { inner_->write(data, size); }
        std::uint64_t length() override { return inner_->length(); }
        std::uint64_t modificationTime() override { return inner_->modificationTime(); }
        std::uint64_t seek(std::int64_t offset, SeekFrom from) override {
            return inner_->seek(offset, from);
        }
        bool setTimes(const FileTimes& times) override { return inner_->setTimes(times); }
        void sync() override {
            ++owner_.syncs;
            inner_->sync();
        }
        void close() override { inner_->close(); }
        bool isOpen() const override { return inner_->isOpen(); }

      private:
        CountingFiles& owner_;
        std::unique_ptr<File> inner_;
    };
    FileSystem& inner_ = systemFileSystem();
};

void writeBytes(const std::filesystem::path& path, char fill) {
    std::ofstream(path, std::ios::binary) << std::string(4096, fill);
}

}  // namespace
}  // namespace qw

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: switch-bench FOLDER [FILES]\n");
        return 64;
    }
    namespace fs = std::filesystem;
    const fs::path root = fs::path(argv[1]) / "switch-bench";
    const int count = argc == 3 ? std::atoi(argv[2]) : 1000;
    fs::remove_all(root);
    fs::create_directories(root);
    fs::current_path(root);
    qw::ReleaseJournal journal;
    journal.release = 2;
    for (int i = 0; i < count; ++i) {
        const std::string folder = "Data" + std::to_string(i / 100);
        fs::create_directories(folder);
        const std::string name = folder + "/file" + std::to_string(i) + ".dat";
        qw::writeBytes(name, 'o');
        qw::writeBytes(name + ".tmp", 'n');
        journal.steps.push_back(
            {qw::SwitchStep::Kind::File, name, name + ".tmp", name + ".4096.bak"});
    }
    // The staged bytes written back as a pass leaves them; the switch syncs each again.
    ::sync();
    qw::CountingFiles files;
    const auto start = std::chrono::steady_clock::now();
    const qw::SwitchOutcome outcome = qw::runReleaseSwitch(files, journal, nullptr);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("switch of %d files: %.3f s, %d file syncs, %d folder flushes, %s\n", count,
                seconds, files.syncs, files.flushes, outcome.switched ? "switched" : "FAILED");
    fs::current_path(fs::path(argv[1]));
    fs::remove_all(root);
    return outcome.switched ? 0 : 1;
}
