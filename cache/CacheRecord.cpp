/*
 * Turns a cache record into a short text and back again, without touching the disk. The writer
 * emits one fixed first line and then a line per field; the parser demands that same first line,
 * takes the others in whatever order they come, and gives a record only when the required ones
 * were all there and agree with each other.
 */
#include "cache/CacheRecord.h"

#include <vector>

#include "base/Decimal.h"

namespace qw {
namespace {

constexpr const char* kFormatLine = "QUELLWIND_CACHE_RECORD 1";

// Bytes are compared unsigned, so those of 0x80 and above, as in UTF-8 text, pass, and so does a
// tab. A carriage return does not.
bool plainText(const std::string& value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

// A closing line feed adds no empty line at the end, but one in the middle counts: "a\n\nb" gives
// "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// These words are part of the stored format, used for writing and for reading. Changing one makes
// records already on disk unreadable.
const char* kindName(CacheRecord::Kind kind) {
    switch (kind) {
        case CacheRecord::Kind::Archive:
            return "archive";
        case CacheRecord::Kind::Partial:
            return "partial";
        case CacheRecord::Kind::Index:
            return "index";
    }
    return "";
}

bool parseKind(const std::string& value, CacheRecord::Kind& kind) {
    for (CacheRecord::Kind candidate :
         {CacheRecord::Kind::Archive, CacheRecord::Kind::Partial, CacheRecord::Kind::Index}) {
        if (value == kindName(candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string formatCacheRecord(const CacheRecord& record) {
    std::string text = std::string(kFormatLine) + "\n";
    text += std::string("kind ") + kindName(record.kind);
    text += "\nkey " + record.key;
    text += "\nurl " + record.url;
    text += "\netag " + record.validators.etag;
    text += "\nlast-modified " + record.validators.lastModified;
    text += "\nlength " + std::to_string(record.length);
    text += "\ntotal " + std::to_string(record.total) + "\n";
    return text;
}

std::optional<CacheRecord> parseCacheRecord(const std::string& text) {
    const std::vector<std::string> all = lines(text);
    if (all.empty() || all[0] != kFormatLine) return std::nullopt;
    CacheRecord record;
    // One flag per required field. The two validators have none, so a record without them still
    // parses.
    bool kind = false, key = false, url = false, length = false, total = false;
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::string& line = all[i];
        if (!plainText(line)) return std::nullopt;
        // Only the first space splits, so a value may hold spaces itself. Without a space the
        // whole line is the name and the value is empty.
        const std::string::size_type space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (name == "kind") {
            if (!parseKind(value, record.kind)) return std::nullopt;
            kind = true;
        } else if (name == "key") {
            record.key = value;
            // A repeated line overrides the earlier one, flag included: a later empty key makes
            // the record incomplete again.
            key = !value.empty();
        } else if (name == "url") {
            record.url = value;
            url = !value.empty();
        } else if (name == "etag") {
            record.validators.etag = value;
        } else if (name == "last-modified") {
            record.validators.lastModified = value;
        } else if (name == "length" || name == "total") {
            if (!parseDecimal64(value, name == "length" ? record.length : record.total))
                return std::nullopt;
            (name == "length" ? length : total) = true;
        }
    }
    // A length equal to the total is allowed, as whole copies have it. Lines with unknown names
    // were skipped above.
    if (!kind || !key || !url || !length || !total || record.length > record.total)
        return std::nullopt;
    return record;
}

}  // namespace qw
