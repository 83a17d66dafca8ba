/*
 * Reads unsigned decimal text, strictly as a whole or leniently up to the first other character.
 */
#include "base/Decimal.h"

namespace qw {

bool parseDecimal64(const std::string& text, std::uint64_t& value) {
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow wraps silently: after
        // 1844674407370955161 a 5 still fits, a 6 does not.
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    // Set only on success; a refused text leaves the caller's value alone.
    value = result;
    return true;
}

std::uint64_t leadingDecimal(const std::string& text) {
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace qw
