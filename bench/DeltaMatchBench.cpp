// Local matching of a delta update: delta_match_bench SIZE_MIB [FOLDER]. Writes a base
// file of SIZE_MIB MiB of noise and a new version with 1 % rewritten in one place and
// 1 KiB inserted near its start, builds the new version's block map, then matches the
// base against it from the disk (the page cache warm, as right after a pass read it).
// Prints the matching rate, what it found and the process's peak memory; then the rate
// against a base with nothing in common (every offset tried).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "delta/BlockMap.h"
#include "delta/BlockMatcher.h"
#include "platform/Files.h"

namespace {

void writeVersion(const std::string& path, std::uint64_t size, bool edited,
                  std::uint64_t seed = 42) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::exit(2);
    std::mt19937_64 noise(seed);
    std::mt19937_64 other(7);
    std::vector<std::uint64_t> chunk(1 << 17);  // 1 MiB
    const std::uint64_t rewriteAt = size / 2;
    const std::uint64_t rewriteLength = size / 100;
    for (std::uint64_t at = 0; at < size; at += chunk.size() * 8) {
        for (auto& word : chunk) word = noise();
        if (edited) {
            for (std::size_t i = 0; i < chunk.size(); ++i) {
                const std::uint64_t byte = at + i * 8;
                if (byte >= rewriteAt && byte < rewriteAt + rewriteLength) chunk[i] = other();
            }
            if (at == 0) {
                std::fwrite(chunk.data(), 1, 4096, out);
                std::vector<char> inserted(1024, 'i');
                std::fwrite(inserted.data(), 1, inserted.size(), out);
                std::fwrite(reinterpret_cast<char*>(chunk.data()) + 4096, 1,
                            chunk.size() * 8 - 4096, out);
                continue;
            }
        }
        std::fwrite(chunk.data(), 8, chunk.size(), out);
    }
    std::fclose(out);
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Matches the base at `path` against `map`, timed, and removes it.
std::optional<qw::BlockMatch> timedMatch(const std::string& path, const qw::BlockMap& map,
                                         double& seconds) {
    qw::OpenedFile base = qw::systemFileSystem().open(path, qw::FileOpenOptions::readShared());
    const auto start = std::chrono::steady_clock::now();
    std::optional<qw::BlockMatch> match = qw::matchBlocks(*base.file, map, [] { return true; });
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    base.file->close();
    std::remove(path.c_str());
    return match;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: delta_match_bench SIZE_MIB [FOLDER]\n");
        return 2;
    }
    const std::uint64_t size = std::strtoull(argv[1], nullptr, 10) << 20;
    const std::string folder = argc > 2 ? argv[2] : ".";
    const std::string basePath = folder + "/delta-bench-base";
    const std::string newPath = folder + "/delta-bench-new";
    writeVersion(basePath, size, false);
    writeVersion(newPath, size, true);
    qw::FileSystem& files = qw::systemFileSystem();

    qw::OpenedFile target = files.open(newPath, qw::FileOpenOptions::readShared());
    const std::uint64_t newSize = target.file->length();
    const auto mapStart = std::chrono::steady_clock::now();
    const std::optional<qw::BlockMap> map = qw::buildBlockMap(*target.file, newSize);
    const double mapSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - mapStart).count();
    target.file->close();
    std::remove(newPath.c_str());
    const long peakBeforeMatching = peakKiB();

    double seconds = 0;
    const std::optional<qw::BlockMatch> match = timedMatch(basePath, *map, seconds);
    std::uint64_t missing = 0;
    for (const qw::ByteRange& range : qw::missingRanges(*map, *match)) missing += range.length;

    std::printf("file %llu MiB, blocks of %u bytes, map %zu bytes (built at %.0f MB/s)\n",
                static_cast<unsigned long long>(size >> 20), map->blockSize,
                qw::blockMapBytes(*map).size(), newSize / mapSeconds / 1e6);
    std::printf("matching: %.3f s, %.0f MB/s; reused %.2f %%, to fetch %llu bytes (%.2f %%)\n",
                seconds, size / seconds / 1e6, 100.0 * match->reusedBytes / newSize,
                static_cast<unsigned long long>(missing), 100.0 * missing / newSize);
    std::printf("peak memory: %.1f MiB (%.1f MiB before matching)\n", peakKiB() / 1024.0,
                peakBeforeMatching / 1024.0);

    // The slowest case: a base with nothing in common, tried at every byte offset.
    writeVersion(basePath, size, false, 99);
    double otherSeconds = 0;
    const std::optional<qw::BlockMatch> none = timedMatch(basePath, *map, otherSeconds);
    std::printf("a base with nothing in common: %.3f s, %.0f MB/s; reused %llu bytes\n",
                otherSeconds, size / otherSeconds / 1e6,
                static_cast<unsigned long long>(none->reusedBytes));
    return 0;
}
