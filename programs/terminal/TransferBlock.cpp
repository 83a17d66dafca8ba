/*
 * Turns the state of one download into six lines of text, without drawing them. The labels are
 * loaded and padded beforehand and handed in with each block, whose finished flag picks both the
 * full bar and the last two lines.
 */
#include "programs/terminal/TransferBlock.h"

#include <algorithm>

#include "base/Strings.h"
#include "programs/terminal/TerminalText.h"

namespace qw::term {
namespace {

// An unfinished bar rounds down: position 33 of 100 at width 50 fills 16. A zero range leaves it
// empty.
std::string bar(const TransferBlock& block, std::size_t width) {
    std::size_t filled = width;
    if (!block.finished) {
        filled = 0;
        if (block.range > 0) {
            // The clamp keeps width - filled from wrapping below zero; 64 bits give the product
            // room.
            const std::uint64_t position = std::min(block.position, block.range);
            filled = static_cast<std::size_t>(position * width / block.range);
        }
    }
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

}  // namespace

BlockLabels loadBlockLabels() {
    BlockLabels labels{loadString(IDS_TIME_LEFT_LABEL), loadString(IDS_RATE_LABEL),
                       loadString(IDS_SIZE_LABEL), loadString(IDS_AVERAGE_RATE_LABEL)};
    // The values start in one column, after the widest label and a blank.
    std::size_t column = 0;
    for (const std::string* label :
         {&labels.timeLeft, &labels.rate, &labels.size, &labels.averageRate})
        column = std::max(column, displayWidth(*label) + 1);
    for (std::string* label : {&labels.timeLeft, &labels.rate, &labels.size, &labels.averageRate})
        *label = padToColumns(*label, column);
    return labels;
}

std::vector<std::string> blockLines(const TransferBlock& block, const BlockLabels& labels,
                                    std::size_t columns) {
    static const char spinner[] = "|/-\\";
    // The brackets add two: 40 columns give a bar of 36 in a line of 38.
    const std::size_t barWidth = columns > 54 ? 50 : columns - 4;
    // Two blanks replace the spinner when idle, so the status text does not shift.
    const std::string sign =
        block.playing ? std::string(1, spinner[block.spin % 4]) + " " : std::string("  ");
    return {block.caption,
            block.source,
            sign + block.status,
            bar(block, barWidth),
            block.finished ? labels.size + block.size : labels.timeLeft + block.timeLeft,
            block.finished ? labels.averageRate + block.averageRate : labels.rate + block.rate};
}

}  // namespace qw::term
