/*
 * Takes a shell link file apart from front to back, so tests can check its fields without the
 * platform's reader. The fixed header gives the flags, and these decide which of the following
 * parts are present: an item id list, the link info, up to five counted strings and the extra
 * blocks. No part is found by searching: a running offset moves by the size each part declares, so
 * the parts must be read in file order. Reads go through a bounds-checked reader that puts its
 * message in the caller's error string, and the first failure ends the parse.
 */
#include "tests/shell/LnkParser.h"

#include <cstring>

namespace qw::test {
namespace {

// Holds references to the caller's bytes and error string, so it must not outlive them. Its const
// methods can still set the error, since only the reference is a member.
class Reader {
  public:
    Reader(const std::string& bytes, std::string& error) : bytes_(bytes), error_(error) {}

    bool u16(std::size_t at, std::uint32_t& v) const { return number(at, 2, v); }
    bool u32(std::size_t at, std::uint32_t& v) const { return number(at, 4, v); }

    // A NUL-terminated byte string starting at `at`, all inside [at, end).
    bool cString(std::size_t at, std::size_t end, std::string& out) const {
        // Stops at whichever comes first, `end` or the end of the file, because `end` is computed
        // from sizes the file itself declares. An `at` beyond it fails without reading.
        for (std::size_t i = at; i < end && i < bytes_.size(); ++i) {
            if (bytes_[i] == '\0') {
                out = bytes_.substr(at, i - at);
                return true;
            }
        }
        return fail("unterminated string");
    }
    // A NUL-terminated UTF-16 string starting at `at`, returned in UTF-8.
    bool wideString(std::size_t at, std::size_t end, std::string& out) const {
        std::u16string units;
        // Both bytes of a unit must lie inside, so an odd last byte is never read. This is also
        // why the result of u16 can be ignored below.
        for (std::size_t i = at; i + 1 < end && i + 1 < bytes_.size(); i += 2) {
            std::uint32_t unit = 0;
            u16(i, unit);
            if (unit == 0) {
                out = toUtf8(units);
                return true;
            }
            units.push_back(static_cast<char16_t>(unit));
        }
        return fail("unterminated UTF-16 string");
    }
    // `count` characters, UTF-16 or single-byte, without terminator.
    bool counted(std::size_t at, std::size_t count, bool wide, std::string& out) const {
        const std::size_t length = wide ? 2 * count : count;
        // Checks the whole length once, so the reads in the loop below cannot fail. A count of
        // zero gives an empty string.
        if (at + length > bytes_.size()) return fail("string data beyond the end");
        if (!wide) {
            out = bytes_.substr(at, count);
            return true;
        }
        std::u16string units;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t unit = 0;
            u16(at + 2 * i, unit);
            units.push_back(static_cast<char16_t>(unit));
        }
        out = toUtf8(units);
        return true;
    }
    // Returns false so that a check can report and leave in one statement. A later message
    // replaces an earlier one.
    bool fail(const std::string& text) const {
        error_ = text;
        return false;
    }
    std::size_t size() const { return bytes_.size(); }
    const std::string& bytes() const { return bytes_; }

  private:
    // Little-endian: starts at the highest byte and shifts down, so 4C 00 00 00 gives 0x4C. The
    // cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the higher
    // bits. `v` is untouched when the read fails.
    bool number(std::size_t at, int width, std::uint32_t& v) const {
        if (at + width > bytes_.size()) return fail("read beyond the end");
        v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes_[at + i]);
        return true;
    }
    static std::string toUtf8(const std::u16string& units) {
        std::string out;
        for (std::size_t i = 0; i < units.size(); ++i) {
            std::uint32_t cp = units[i];
            if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size()) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
            }
            // The lead byte tells the length and each further byte carries six bits. 0xE9 becomes
            // C3 A9; the pair D83D DE00, joined above to 0x1F600, becomes F0 9F 98 80.
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                out += static_cast<char>(0xE0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (cp >> 18));
                out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        return out;
    }

    const std::string& bytes_;
    std::string& error_;
};

const unsigned char kLinkClassId[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Offsets inside this part count from its own start, `at`. `next` is set only on success.
bool parseLinkInfo(const Reader& r, std::size_t at, ParsedLink& out, std::size_t& next) {
    std::uint32_t size = 0, headerSize = 0, flags = 0, volumeOffset = 0, baseOffset = 0;
    if (!r.u32(at, size) || !r.u32(at + 4, headerSize) || !r.u32(at + 8, flags) ||
        !r.u32(at + 12, volumeOffset) || !r.u32(at + 16, baseOffset))
        return false;
    if (at + size > r.size() || headerSize < 0x1C || headerSize > size)
        return r.fail("LinkInfo size or header size out of range");
    const std::size_t end = at + size;
    // Without this flag there is no local path to read, and both base path fields stay as they
    // were.
    if (flags & 1) {
        std::uint32_t volumeSize = 0;
        if (volumeOffset < headerSize || !r.u32(at + volumeOffset, volumeSize) ||
            volumeSize <= 0x10 || volumeOffset + volumeSize > size)
            return r.fail("VolumeID out of range");
        if (baseOffset < headerSize || !r.cString(at + baseOffset, end, out.localBasePath))
            return false;
        // The offset at byte 28 lies just past a 0x1C-byte header, so it exists only in the longer
        // form; in a short one those bytes are already data.
        if (headerSize >= 0x24) {
            std::uint32_t wideOffset = 0;
            if (!r.u32(at + 28, wideOffset)) return false;
            if (wideOffset < headerSize ||
                !r.wideString(at + wideOffset, end, out.localBasePathUnicode))
                return false;
        }
    }
    // Goes by the declared size, not by where the strings ended, so whatever else the part holds
    // is skipped.
    next = end;
    return true;
}

}  // namespace

// Fields whose flag is not set keep what `out` held before, and a failed parse can leave some
// already filled: start with a fresh `out` and use it only on true.
bool parseShellLink(const std::string& bytes, ParsedLink& out, std::string& error) {
    Reader r(bytes, error);
    std::uint32_t headerSize = 0, iconIndex = 0;
    // With 0x4C bytes present, the class id and the header reads below are all in range, so their
    // results need no check.
    if (!r.u32(0, headerSize) || headerSize != 0x4C || bytes.size() < 0x4C)
        return r.fail("header size is not 0x4C");
    if (std::memcmp(bytes.data() + 4, kLinkClassId, 16) != 0) return r.fail("wrong class id");
    r.u32(20, out.flags);
    r.u32(0x38, iconIndex);
    // Stored unsigned but meant as signed: FFFFFFFF reads as -1.
    out.iconIndex = static_cast<std::int32_t>(iconIndex);
    r.u32(0x3C, out.showCommand);

    std::size_t at = 0x4C;
    if (out.flags & 0x1) {  // an item id list
        std::uint32_t listSize = 0;
        if (!r.u16(at, listSize)) return false;
        // The list size leaves out its own two bytes: a list of 20 at offset 76 ends at 98. A size
        // that runs past the file is caught by the next read.
        at += 2 + listSize;
    }
    if (out.flags & 0x2) {
        // `at` goes in by value and comes back through `next`, so passing it twice is fine.
        if (!parseLinkInfo(r, at, out, at)) return false;
    }
    const bool wide = (out.flags & 0x80) != 0;
    struct Entry {
        std::uint32_t flag;
        std::string* field;
    } entries[] = {{0x4, &out.description},
                   {0x8, &out.relativePath},
                   {0x10, &out.workingFolder},
                   {0x20, &out.arguments},
                   {0x40, &out.iconLocation}};
    // The present strings follow each other without gaps, so the table must keep the file's order;
    // swapping two rows would put texts in the wrong fields.
    for (const Entry& e : entries) {
        if (!(out.flags & e.flag)) continue;
        std::uint32_t count = 0;
        if (!r.u16(at, count) || !r.counted(at + 2, count, wide, *e.field)) return false;
        // The count is in characters: four take 2 + 8 = 10 bytes when wide, 2 + 4 = 6 otherwise.
        at += 2 + (wide ? 2 * count : count);
    }
    // Extra data blocks up to the terminal block, which must close the file.
    for (;;) {
        std::uint32_t blockSize = 0;
        if (!r.u32(at, blockSize)) return false;
        if (blockSize < 4) {
            if (at + 4 != bytes.size()) return r.fail("bytes after the terminal block");
            return true;
        }
        // A block's size includes its own four bytes and is at least 4 here, so the offset always
        // advances; without a terminal block the read above fails at the end of the file.
        at += blockSize;
    }
}

}  // namespace qw::test
