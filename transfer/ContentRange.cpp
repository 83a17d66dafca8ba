/*
 * Splits a Content-Range value at its dash and slash and parses the three numbers between them.
 */
#include "transfer/ContentRange.h"

#include "base/Decimal.h"

namespace qw {

bool parseContentRange(const std::string& text, std::uint64_t& first, std::uint64_t& last,
                       std::uint64_t& total) {
    const std::string unit = "bytes ";
    if (text.compare(0, unit.size(), unit) != 0) return false;
    const std::size_t dash = text.find('-', unit.size());
    const std::size_t slash = text.find('/', unit.size());
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) return false;
    // "bytes 0-99/1000" gives 0, 99 and 1000. On false some outputs may already be set, so use
    // them only on true.
    return parseDecimal64(text.substr(unit.size(), dash - unit.size()), first) &&
           parseDecimal64(text.substr(dash + 1, slash - dash - 1), last) &&
           parseDecimal64(text.substr(slash + 1), total);
}

}  // namespace qw
