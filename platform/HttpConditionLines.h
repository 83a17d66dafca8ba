#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Http.h"

namespace qw {

// The longest header value either client sends or hands on.
constexpr std::size_t kHttpHeaderValueMax = 1023;

// A value taken from a server's earlier answer goes back into a request line: it must
// not be able to end that line or start another one.
inline bool fitsHeaderLine(const std::string& value) {
    if (value.size() > kHttpHeaderValueMax) return false;
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

constexpr char kRangeLinePrefix[] = "Range: bytes=";

// "FIRST-LAST" pairs of decimal digits joined by commas, each first at most its last,
// fitting one Range line: nothing else can reach the request.
inline bool rangesFitHeaderLine(const std::string& ranges) {
    if (ranges.empty() || sizeof kRangeLinePrefix - 1 + ranges.size() > kHttpRangeLineMax)
        return false;
    std::size_t at = 0;
    for (;;) {
        const std::size_t dash = ranges.find('-', at);
        const std::size_t end = std::min(ranges.find(',', at), ranges.size());
        if (dash == std::string::npos || dash >= end || dash == at || dash + 1 == end) return false;
        const std::string first = ranges.substr(at, dash - at);
        const std::string last = ranges.substr(dash + 1, end - dash - 1);
        if (first.find_first_not_of("0123456789") != std::string::npos ||
            last.find_first_not_of("0123456789") != std::string::npos || first.size() > 19 ||
            last.size() > 19 || std::stoull(first) > std::stoull(last))
            return false;
        if (end == ranges.size()) return true;
        at = end + 1;
    }
}

// The header lines ("Name: value", no line end) that `conditions` asks for, in the
// order both clients send them. False, with `lines` empty, when one value is unfit.
inline bool conditionHeaderLines(const HttpConditions& conditions,
                                 std::vector<std::string>& lines) {
    lines.clear();
    if (!fitsHeaderLine(conditions.ifNoneMatch) || !fitsHeaderLine(conditions.ifModifiedSince) ||
        !fitsHeaderLine(conditions.ifRange))
        return false;
    if (!conditions.ranges.empty() &&
        (conditions.rangeFrom > 0 || !rangesFitHeaderLine(conditions.ranges)))
        return false;
    if (!conditions.ifNoneMatch.empty())
        lines.push_back("If-None-Match: " + conditions.ifNoneMatch);
    if (!conditions.ifModifiedSince.empty())
        lines.push_back("If-Modified-Since: " + conditions.ifModifiedSince);
    if (conditions.rangeFrom > 0 || !conditions.ranges.empty()) {
        lines.push_back(kRangeLinePrefix + (conditions.ranges.empty()
                                                ? std::to_string(conditions.rangeFrom) + "-"
                                                : conditions.ranges));
        // If-Range means nothing without a range.
        if (!conditions.ifRange.empty()) lines.push_back("If-Range: " + conditions.ifRange);
    }
    return true;
}

}  // namespace qw
