#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qw::term {

// What the terminal shows of one download: the texts and bar the dialog gave, and,
// once the download has completed, its size and average rate.
struct TransferBlock {
    std::string caption, source, status, timeLeft, rate;
    std::uint32_t range = 100, position = 0;
    bool playing = false;
    unsigned spin = 0;
    // The download completed: the bar is full (whatever the kilobyte rounding left
    // it at) and the last two lines give the size and average rate instead of the
    // time left and the latest rate, which a finished download no longer has.
    bool finished = false;
    std::string size, averageRate;
};

// The labels of the last two lines, each padded to one column so the values line up
// whichever pair shows.
struct BlockLabels {
    std::string timeLeft, rate, size, averageRate;
};

// The labels in the user's language.
BlockLabels loadBlockLabels();

// The block's six lines (caption, source, status, bar, time left or size, rate or
// average rate) for a terminal of `columns` columns, each not yet fitted to it.
std::vector<std::string> blockLines(const TransferBlock& block, const BlockLabels& labels,
                                    std::size_t columns);

}  // namespace qw::term
