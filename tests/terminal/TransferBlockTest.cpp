// The terminal's block of one download: the bar and the last two lines while it runs
// and once it has completed, in every language.
#include <gtest/gtest.h>

#include "base/Strings.h"
#include "platform/TextLanguage.h"
#include "programs/terminal/TerminalText.h"
#include "programs/terminal/TransferBlock.h"

namespace qw::term {
namespace {

// The texts are fixed and do not follow from range and position, so between two running blocks
// only the bar can differ.
TransferBlock running(std::uint32_t range, std::uint32_t position) {
    TransferBlock block;
    block.caption = "Quellwind - 99% of big.pak Completed";
    block.source = "big.pak from updates.example.org";
    block.status = "Retrieving the file";
    block.timeLeft = "1 sec (2.99 MB of 3.00 MB copied)";
    block.rate = "1024 KB/Sec";
    block.range = range;
    block.position = position;
    return block;
}

// The time left and the current rate stay set, so the tests also show that a finished block prints
// its size and average rate in their place.
TransferBlock finished(TransferBlock block) {
    block.finished = true;
    block.size = "3.00 MB";
    block.averageRate = "512 KB/Sec";
    return block;
}

// The bar has 50 cells between its brackets, so 1536 of 3072 fills 25 of them.
const std::string kFull = "[" + std::string(50, '#') + "]";
const std::string kEmpty = "[" + std::string(50, '-') + "]";

// A finished block must show a full bar whatever its numbers say. Position 3071 of 3072 would
// round down to 49 cells, a range of 0 gives no share at all, and 12 of 10 must not run past the
// closing bracket.
TEST(TransferBlock, AFinishedDownloadShowsAFullBarItsSizeAndAverageRate) {
    const BlockLabels labels = loadBlockLabels();
    const struct {
        const char* name;
        TransferBlock block;
        std::string bar, fifth, sixth;
    } cases[] = {
        {"running, half way", running(3072, 1536),
         "[" + std::string(25, '#') + std::string(25, '-') + "]",
         "Estimated time left: 1 sec (2.99 MB of 3.00 MB copied)",
         "Transfer rate:       1024 KB/Sec"},
        {"running, no length yet", running(0, 0), kEmpty,
         "Estimated time left: 1 sec (2.99 MB of 3.00 MB copied)",
         "Transfer rate:       1024 KB/Sec"},
        {"finished, a file under half a kilobyte (a range of 0)", finished(running(0, 0)), kFull,
         "Size:                3.00 MB", "Average rate:        512 KB/Sec"},
        {"finished, a large file one kilobyte short", finished(running(3072, 3071)), kFull,
         "Size:                3.00 MB", "Average rate:        512 KB/Sec"},
        {"finished past the range", finished(running(10, 12)), kFull,
         "Size:                3.00 MB", "Average rate:        512 KB/Sec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = blockLines(c.block, labels, 80);
        // A fatal check, because the lines below index all six entries.
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], c.block.caption);
        EXPECT_EQ(lines[1], c.block.source);
        EXPECT_EQ(lines[2], "  " + c.block.status);
        EXPECT_EQ(lines[3], c.bar);
        EXPECT_EQ(lines[4], c.fifth);
        EXPECT_EQ(lines[5], c.sixth);
    }
}

TEST(TransferBlock, TheFinishedLinesAreLabelledInEveryLanguageInOneColumn) {
    const struct {
        const char* language;
        const char* size;
        const char* averageRate;
    } cases[] = {
        {"en", "Size:", "Average rate:"},
        {"pl", "Rozmiar:", "Średnia szybkość:"},
        {"de", "Größe:", "Durchschnittsrate:"},
        {"ru", "Размер:", "Средняя скорость:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The language has to be chosen before the labels are loaded, since they are read in the
        // current one.
        useLanguage(c.language);
        const BlockLabels labels = loadBlockLabels();
        const std::vector<std::string> lines = blockLines(finished(running(1, 0)), labels, 80);
        // rfind with position 0 matches only at the start of the line, so this tests a prefix.
        EXPECT_EQ(lines[4].rfind(c.size, 0), 0u) << lines[4];
        EXPECT_EQ(lines[5].rfind(c.averageRate, 0), 0u) << lines[5];
        // Widths are compared in columns, not bytes: a Cyrillic letter takes two bytes but one
        // column, and equal byte lengths would leave the values out of line.
        const std::size_t column = displayWidth(labels.size);
        for (const std::string* label : {&labels.timeLeft, &labels.rate, &labels.averageRate})
            EXPECT_EQ(displayWidth(*label), column) << *label;
        // Even a padded label needs a blank at its end to keep the value apart.
        EXPECT_EQ(labels.size.back(), ' ');
    }
    // The choice outlasts this test, and the test above expects English without selecting it.
    useLanguage("en");
}

}  // namespace
}  // namespace qw::term
