#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/WriteGatherer.h"

namespace qw {
namespace {

// Records each write handed on; throws while `failing` is set.
struct Recorder {
    std::vector<std::string> writes;
    bool failing = false;
    auto sink() {
        return [this](const char* data, std::size_t size) {
            if (failing) throw std::runtime_error("write failed");
            writes.emplace_back(data, size);
        };
    }
};

TEST(WriteGatherer, HandsOnFullBuffersAndLargeWritesAsTheyCome) {
    WriteGatherer gatherer(8);
    Recorder out;
    for (const std::string piece : {"abc", "def", "gh", "i"})
        gatherer.write(piece.data(), piece.size(), out.sink());
    // "abcdefgh" fills the buffer exactly; "i" would overflow it, so those go first.
    EXPECT_EQ(out.writes, std::vector<std::string>{"abcdefgh"});
    // A write as large as the buffer goes straight on, after what was gathered.
    gatherer.write("01234567", 8, out.sink());
    EXPECT_EQ(out.writes, (std::vector<std::string>{"abcdefgh", "i", "01234567"}));
    gatherer.flush(out.sink());
    EXPECT_EQ(out.writes.size(), 3u);
}

TEST(WriteGatherer, WithoutALimitEveryWriteGoesOnAtOnce) {
    WriteGatherer gatherer(0);
    Recorder out;
    gatherer.write("ab", 2, out.sink());
    gatherer.write("c", 1, out.sink());
    EXPECT_EQ(out.writes, (std::vector<std::string>{"ab", "c"}));
}

TEST(WriteGatherer, BytesThatFailedToGoOutAreNotWrittenLater) {
    WriteGatherer gatherer(16);
    Recorder out;
    gatherer.write("lost", 4, out.sink());
    out.failing = true;
    EXPECT_THROW(gatherer.flush(out.sink()), std::runtime_error);
    out.failing = false;
    gatherer.write("next", 4, out.sink());
    gatherer.flush(out.sink());
    EXPECT_EQ(out.writes, std::vector<std::string>{"next"});
}

}  // namespace
}  // namespace qw
