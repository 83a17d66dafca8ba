/*
 * Classifies header lines by a case-blind prefix match and stores the trimmed values of a chosen
 * few. The state lives in ResponseHeaders and is valid for reading once take has returned End for
 * the response wanted. resolveLocation uses none of that state: it needs only the Location text
 * and the URL it came from.
 */
#include "platform/posix/ResponseHeaders.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "platform/HttpConditionLines.h"

namespace qw::posix {

namespace {

bool startsWithNoCase(const char* text, std::size_t size, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    // The size is tested first because the text is bounded by its size, not by a NUL.
    return size >= n && strncasecmp(text, prefix, n) == 0;
}

std::string trimmed(const char* text, std::size_t size) {
    std::size_t first = 0;
    while (first < size && (text[first] == ' ' || text[first] == '\t')) ++first;
    while (size > first && (text[size - 1] == '\r' || text[size - 1] == '\n' ||
                            text[size - 1] == ' ' || text[size - 1] == '\t'))
        --size;
    return std::string(text + first, size - first);
}

}  // namespace

ResponseHeaders::Line ResponseHeaders::take(const char* data, std::size_t size) {
    if (startsWithNoCase(data, size, "HTTP/")) {
        const std::string line = trimmed(data, size);
        const std::string::size_type space = line.find(' ');
        // curl writes an HTTP/2 answer's status line as "HTTP/2 200".
        http2_ = line.compare(0, 7, "HTTP/2 ") == 0;
        statusText_.clear();
        if (space != std::string::npos) {
            const std::string::size_type end = line.find(' ', space + 1);
            // For "HTTP/1.1 200 OK" the spaces are at 8 and 12, so this takes 3 characters from 9:
            // "200". Without a second space the rest of the line is taken.
            statusText_ = line.substr(
                space + 1, end == std::string::npos ? std::string::npos : end - space - 1);
        }
        hasContentLength_ = false;
        contentLength_.clear();
        location_.clear();
        kept_ = {};
        return Line::Status;
    }
    for (std::size_t i = 0; i < kKeptNames.size(); ++i) {
        const char* name = kKeptNames[i];
        if (startsWithNoCase(data, size, name)) {
            const std::size_t skip = std::strlen(name);
            std::string value = trimmed(data + skip, size - skip);
            kept_[i].present = fitsHeaderLine(value);
            // A repeated field replaces the earlier one, even when the new value doesn't fit and
            // leaves the field absent.
            kept_[i].value = kept_[i].present ? std::move(value) : std::string();
            return Line::Field;
        }
    }
    if (startsWithNoCase(data, size, "Location:")) {
        location_ = trimmed(data + 9, size - 9);
        return Line::Field;
    }
    if (startsWithNoCase(data, size, "Content-Length:")) {
        hasContentLength_ = true;
        contentLength_ = trimmed(data + 15, size - 15);
        return Line::Field;
    }
    return trimmed(data, size).empty() ? Line::End : Line::Field;
}

const std::string* ResponseHeaders::value(HttpHeader header) const {
    // The enum value is the index, so HttpHeader and kKeptNames must keep the same order.
    const Kept& kept = kept_[static_cast<std::size_t>(header)];
    return kept.present ? &kept.value : nullptr;
}

std::string resolveLocation(const std::string& location, const std::string& base) {
    if (location.find("://") != std::string::npos) return location;
    const std::string::size_type hostStart = base.find("://");
    const std::string::size_type pathStart =
        base.find('/', hostStart == std::string::npos ? 0 : hostStart + 3);
    // A base without a path leaves pathStart at npos, and the whole base is the origin.
    const std::string origin = base.substr(0, pathStart);
    if (!location.empty() && location[0] == '/') return origin + location;
    const std::string::size_type lastSlash = base.rfind('/');
    return (lastSlash == std::string::npos || lastSlash < pathStart
                ? origin + "/"
                : base.substr(0, lastSlash + 1)) +
           location;
}

}  // namespace qw::posix
