// The hashing thread must see the worker's bytes whole and in order, however the
// chunks fall against its batches and however far it lags behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "download/HashPipeline.h"
#include "platform/Sha256.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

// The reference digest: the same hasher, fed in one call on the test's own thread.
Sha256Digest oneShot(const std::string& data) {
    auto hasher = createSha256();
    hasher->update(data.data(), data.size());
    return hasher->finish();
}

// The sizes sit around a batch of 256 KB. Chunks of 1024 fill a batch exactly, while 4099 does not
// divide it, so those chunks straddle the batch ends. The "nothing" case finishes without a single
// update().
TEST(HashPipeline, GivesTheDigestOfTheBytesInTheirOrder) {
    const struct {
        const char* name;
        std::size_t total;
        std::size_t chunk;
    } cases[] = {
        {"nothing", 0, 1024},
        {"less than a batch", 1000, 1024},
        {"exactly one batch", 256 * 1024, 1024},
        {"many batches in 1 KB chunks", 5 * 1024 * 1024 + 17, 1024},
        {"chunks across batch ends", 3 * 1024 * 1024 + 5, 4099},
        {"one chunk larger than the queue", 2 * 1024 * 1024 + 3, 2 * 1024 * 1024 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = test::noise(c.total);
        HashPipeline pipeline(createSha256());
        for (std::size_t at = 0; at < data.size(); at += c.chunk)
            pipeline.update(data.data() + at, std::min(c.chunk, data.size() - at));
        EXPECT_EQ(pipeline.finish(), oneShot(data));
    }
}

// Expects nothing explicitly: the test passes if the destructor returns without a finish(), with 3
// MB handed over just before, more than the queue holds at once.
TEST(HashPipeline, EndsCleanlyWhenDroppedUnfinished) {
    const std::string data = test::noise(3 * 1024 * 1024);
    HashPipeline pipeline(createSha256());
    pipeline.update(data.data(), data.size());
}

}  // namespace
}  // namespace qw
