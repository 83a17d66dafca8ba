// Matching against hostile block maps: delta_hostile_bench [FOLDER]. A map whose hash
// an unsigned index (or a key holder) vouches for can say anything: here every block of
// an 8 MiB pack has the weak checksum of a run of zero bytes and a strong checksum that
// no run of zeros has, matched against a base of 8 MiB of zeros, so every offset of the
// base proposes every block. Prints the time the matching took and how it ended, and
// the process's peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "delta/BlockMap.h"
#include "delta/BlockMatcher.h"
#include "delta/Checksums.h"
#include "platform/Files.h"

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const std::string basePath = folder + "/delta-hostile-base";
    constexpr std::uint64_t kSize = 8 << 20;
    constexpr std::uint32_t kBlock = 2048;
    {
        std::FILE* out = std::fopen(basePath.c_str(), "wb");
        if (!out) return 2;
        const std::vector<char> zeros(1 << 20, 0);
        for (std::uint64_t at = 0; at < kSize; at += zeros.size())
            std::fwrite(zeros.data(), 1, zeros.size(), out);
        std::fclose(out);
    }
    const std::vector<std::uint8_t> zeroBlock(kBlock, 0);
    qw::BlockMap map;
    map.fileSize = kSize;
    map.blockSize = kBlock;
    for (std::uint64_t i = 0; i < kSize / kBlock; ++i) {
        map.weak.push_back(qw::weakChecksum(zeroBlock.data(), kBlock));
        map.strong.push_back(0x5EED000000000000ull + i);
    }
    qw::OpenedFile base = qw::systemFileSystem().open(basePath, qw::FileOpenOptions::readShared());
    const auto start = std::chrono::steady_clock::now();
    const auto match = qw::matchBlocks(*base.file, map, [] { return true; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    base.file->close();
    std::remove(basePath.c_str());
    std::printf(
        "hostile map (%zu blocks of %u bytes, one weak checksum) over %llu MiB of "
        "zeros: %.3f s, %s\n",
        map.blockCount(), kBlock, static_cast<unsigned long long>(kSize >> 20), seconds,
        match ? "matched" : "gave up");
    std::printf("peak memory: %.1f MiB\n", peakKiB() / 1024.0);
    return 0;
}
