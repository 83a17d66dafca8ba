// The release switch alone, in a scratch folder on the disk the bench runs on:
// switch-bench <folder> [files]. Makes FILES current versions (4 KiB each, in
// folders of 100) and their staged new versions, switches them in under the journal,
// and prints the time it took and how many syncs (of one file, of many at once) and
// folder flushes reached the disk.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Files.h"
#include "release/ReleaseSwitch.h"
#include "tests/support/ForwardingFiles.h"

namespace qw {
namespace {

// The system's file layer, counting what waits for the disk.
class CountingFiles : public test::ForwardingFileSystem {
  public:
    OpenedFile open(const std::string& path, const FileOpenOptions& options) override {
        OpenedFile opened = ForwardingFileSystem::open(path, options);
        if (opened && options.access != FileAccess::Read)
            opened.file = std::make_unique<CountingFile>(*this, std::move(opened.file));
        return opened;
    }
    bool flushFolder(const std::string& folder) override {
        ++flushes;
        return ForwardingFileSystem::flushFolder(folder);
    }
    // The system's own way of syncing many files: counted as one call of it.
    std::size_t syncFiles(const std::vector<std::string>& paths) override {
        ++manySyncs;
        return systemFileSystem().syncFiles(paths);
    }

    int syncs = 0;
    int manySyncs = 0;
    int flushes = 0;

  private:
    class CountingFile : public test::ForwardingFile {
      public:
        CountingFile(CountingFiles& owner, std::unique_ptr<File> inner)
            : ForwardingFile(std::move(inner)), owner_(owner) {}
        void sync() override {
            ++owner_.syncs;
            ForwardingFile::sync();
        }

      private:
        CountingFiles& owner_;
    };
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
        journal.steps.push_back(
            {qw::SwitchStep::Kind::File, name, name + ".tmp", name + ".4096.bak"});
    }
    // The current versions on the disk, the staged ones not yet, as a pass leaves them.
    ::sync();
    for (const qw::SwitchStep& step : journal.steps) qw::writeBytes(step.staged, 'n');
    qw::CountingFiles files;
    const auto start = std::chrono::steady_clock::now();
    const qw::SwitchOutcome outcome = qw::runReleaseSwitch(files, journal);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "switch of %d files: %.3f s, %d file syncs, %d syncs of many files, %d folder "
        "flushes, %s\n",
        count, seconds, files.syncs, files.manySyncs, files.flushes,
        outcome.switched ? "switched" : "FAILED");
    fs::current_path(fs::path(argv[1]));
    fs::remove_all(root);
    return outcome.switched ? 0 : 1;
}
