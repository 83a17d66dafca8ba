// The hashing thread must see the worker's bytes whole and in order, however the
// chunks fall against its batches and however far it lags behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Sha256.h"
#include "tests/support/TestFiles.h"
#include "transfer/HashPipeline.h"

namespace qw {
namespace {

Sha256Digest oneShot(const std::string& data) {
    auto hasher = createSha256();
    hasher->update(data.data(), data.size());
    return hasher->finish();
}

// Each batch comes back to be filled with the next bytes at once: one still being
// hashed would spoil the digest.
Sha256Digest throughPipeline(const std::string& data, std::size_t batchBytes) {
    HashPipeline pipeline(createSha256(), batchBytes);
    HashPipeline::Batch batch(new char[batchBytes]);
    std::size_t at = 0;
    while (data.size() - at > batchBytes) {
        std::memcpy(batch.get(), data.data() + at, batchBytes);
        pipeline.take(batch, batchBytes);
        at += batchBytes;
    }
    std::memcpy(batch.get(), data.data() + at, data.size() - at);
    return pipeline.finish(batch.get(), data.size() - at);
}

TEST(HashPipeline, GivesTheDigestOfTheBytesInTheirOrder) {
    const struct {
        const char* name;
        std::size_t total;
        std::size_t batch;
    } cases[] = {
        {"nothing", 0, 1024},
        {"less than a batch", 1000, 1024},
        {"exactly one batch", 64 * 1024, 64 * 1024},
        {"a batch and one byte", 64 * 1024 + 1, 64 * 1024},
        {"many small batches, the thread far behind", 3 * 1024 * 1024 + 5, 4099},
        {"large batches", 5 * 1024 * 1024 + 17, 512 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = test::noise(c.total);
        EXPECT_EQ(throughPipeline(data, c.batch), oneShot(data));
    }
}

TEST(HashPipeline, EndsCleanlyWhenDroppedUnfinished) {
    const std::size_t batchBytes = 256 * 1024;
    HashPipeline pipeline(createSha256(), batchBytes);
    HashPipeline::Batch batch(new char[batchBytes]);
    for (int i = 0; i < 12; ++i) {
        std::memset(batch.get(), i, batchBytes);
        pipeline.take(batch, batchBytes);
    }
}

}  // namespace
}  // namespace qw
