// Extracts every item of an archive into the current folder the way the update run
// does (count, then describe and extract each item in order). For bench/zip-bench.sh.
#include <cstdio>

#include "platform/Files.h"
#include "zip/ZipReader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zip_extract ARCHIVE\n");
        return 2;
    }
    qw::ZipResult result = qw::Success;
    auto reader = qw::ZipReader::Open(qw::systemFileSystem(), argv[1], &result);
    if (!reader) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qw::zipResultText(result));
        return 1;
    }
    qw::ZipEntryInfo count;
    qw::ZipReader::GetEntryInfo(reader.get(), -1, count);
    int failures = 0;
    for (std::int32_t i = 0; i < count.index; ++i) {
        qw::ZipEntryInfo info;
        result = qw::ZipReader::GetEntryInfo(reader.get(), i, info);
        if (result == qw::Success)
            result = qw::ZipReader::ExtractToFile(reader.get(), i, info.name);
        if (result != qw::Success) {
            std::fprintf(stderr, "item %d: %s\n", i, qw::zipResultText(result));
            ++failures;
        }
    }
    qw::ZipReader::Close(reader);
    return failures == 0 ? 0 : 1;
}
