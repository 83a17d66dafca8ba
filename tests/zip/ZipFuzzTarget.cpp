// libFuzzer target: arbitrary bytes as an archive, opened, described and extracted
// item by item into a scratch folder, the way the update run does. Any file or
// folder that appears beside the scratch folder is a write outside it and aborts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Files.h"
#include "zip/ZipReader.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path root;
    fs::path work;
    fs::path archive;

    Scratch() {
        root = fs::temp_directory_path() / ("qw-zip-fuzz-" + std::to_string(::getpid()));
        work = root / "work";
        archive = root / "input.zip";
        fs::create_directories(work);
        fs::current_path(work);
    }

    void checkAndClear() const {
        for (const auto& entry : fs::directory_iterator(root)) {
            if (entry.path() != work && entry.path() != archive) {
                std::fprintf(stderr, "write outside the scratch folder: %s\n",
                             entry.path().c_str());
                std::abort();
            }
        }
        for (const auto& entry : fs::directory_iterator(work)) {
            std::error_code ec;
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(entry.path(), ec);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    {
        std::ofstream out(scratch.archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    qw::FileSystem& files = qw::systemFileSystem();
    qw::ZipResult result = qw::Success;
    auto reader = qw::ZipReader::Open(files, scratch.archive.string(), &result);
    if (reader) {
        qw::ZipEntryInfo count;
        qw::ZipReader::GetEntryInfo(reader.get(), -1, count);
        // Every index the count gives, as the update run does: a count that keeps
        // this loop going is a hang, which libFuzzer's time-out reports.
        for (std::int32_t i = 0; i < count.index; ++i) {
            qw::ZipEntryInfo info;
            const std::string name =
                qw::ZipReader::GetEntryInfo(reader.get(), i, info) == qw::Success ? info.name
                                                                                  : "item";
            qw::ZipReader::ExtractToFile(reader.get(), i, name);
        }
        // Backwards once, for the return to the first item.
        if (count.index > 1) {
            qw::ZipEntryInfo info;
            qw::ZipReader::GetEntryInfo(reader.get(), 0, info);
        }
        qw::ZipReader::Close(reader);
    } else if (result != qw::FileOpenFailed) {
        std::abort();
    }
    scratch.checkAndClear();
    return 0;
}
