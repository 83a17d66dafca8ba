#pragma once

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

// The header lines ("Name: value", no line end) that `conditions` asks for, in the
// order both clients send them. False, with `lines` empty, when one value is unfit.
inline bool conditionHeaderLines(const HttpConditions& conditions,
                                 std::vector<std::string>& lines) {
    lines.clear();
    if (!fitsHeaderLine(conditions.ifNoneMatch) || !fitsHeaderLine(conditions.ifModifiedSince) ||
        !fitsHeaderLine(conditions.ifRange))
        return false;
    if (!conditions.ifNoneMatch.empty())
        lines.push_back("If-None-Match: " + conditions.ifNoneMatch);
    if (!conditions.ifModifiedSince.empty())
        lines.push_back("If-Modified-Since: " + conditions.ifModifiedSince);
    if (conditions.rangeFrom > 0) {
        lines.push_back("Range: bytes=" + std::to_string(conditions.rangeFrom) + "-");
        // If-Range means nothing without a range.
        if (!conditions.ifRange.empty()) lines.push_back("If-Range: " + conditions.ifRange);
    }
    return true;
}

}  // namespace qw
