/*
 * Maps the host-dependent fields of a zip item to Windows attribute bits and FILETIME values. DOS
 * times are local and need a UTC offset, while Unix times are UTC already; both end as
 * 100-nanosecond units since 1601. Nothing is kept between calls, and a time missing from the
 * extra field is reported by its flag, so that the reader can use the DOS time instead.
 */
#include "zip/ZipEntryMapping.h"

#include "base/CivilTime.h"
#include "platform/Files.h"

namespace qw::zip {
namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr std::int64_t kUnitsPerSecond = 10000000LL;

}  // namespace

std::uint32_t attributesFor(std::uint32_t versionMadeBy, std::uint32_t ext) {
    // The low byte is a version number and plays no part: 0x031E gives host 3, which takes the
    // Unix branch below.
    const std::uint32_t host = (versionMadeBy >> 8) & 0xFF;
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        // MS-DOS, Macintosh, NTFS and VFAT hosts store the attribute byte itself.
        return ext & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive);
    }
    // Every other host keeps a Unix mode in the upper half: bit 23 is owner write,
    // bit 30 the directory type.
    std::uint32_t attributes = kAttrArchive;
    // A mode of 0644 has the owner write bit and stays writable; 0444 lacks it and becomes
    // read-only, as do external attributes of 0.
    if ((ext & (1u << 23)) == 0) attributes |= kAttrReadOnly;
    if (ext & (1u << 30)) attributes |= kAttrDirectory;
    return attributes;
}

std::uint64_t dosTimeToFileTime(std::uint32_t dosDateTime, std::int64_t utcOffsetSeconds) {
    const unsigned date = dosDateTime >> 16;
    const unsigned time = dosDateTime & 0xFFFF;
    const unsigned year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 15;
    const unsigned day = date & 31;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 63;
    // Seconds are stored halved, so odd seconds are lost, and the field values 30 and 31 give 60
    // and 62.
    const unsigned second = 2 * (time & 31);
    const std::optional<std::int64_t> local = secondsSince1970(
        year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
        static_cast<int>(minute), static_cast<int>(second));
    if (!local) return kInvalidDosTime;
    // With an offset of 3600, 12:00 local time becomes 11:00 UTC. The fallback above is returned
    // without this shift.
    const std::int64_t utc = *local - utcOffsetSeconds;
    return static_cast<std::uint64_t>((utc + kSecondsFrom1601To1970) * kUnitsPerSecond);
}

// The constant makes the sum 64-bit, and even the lowest 32-bit time, in 1901, stays positive
// after it is added.
std::uint64_t unixTimeToFileTime(std::int32_t seconds) {
    return static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kUnitsPerSecond);
}

UnixTimes findUnixTimes(const unsigned char* extra, std::size_t size) {
    UnixTimes times;
    if (size <= 4) return times;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(extra[at] | (extra[at + 1] << 8));
    };
    auto i32 = [&](std::size_t at) {
        const std::uint32_t v = static_cast<std::uint32_t>(extra[at]) |
                                static_cast<std::uint32_t>(extra[at + 1]) << 8 |
                                static_cast<std::uint32_t>(extra[at + 2]) << 16 |
                                static_cast<std::uint32_t>(extra[at + 3]) << 24;
        return static_cast<std::int32_t>(v);
    };
    std::size_t at = 0;
    // A block header takes four bytes, two of id and two of data size; the test leaves room for it
    // and one data byte. Each skip moves at least four bytes, so a block of size 0 cannot stall
    // the loop.
    while (at + 4 < size) {
        const std::size_t dataSize = u16(at + 2);
        if (extra[at] != 'U' || extra[at + 1] != 'T') {
            at += 4 + dataSize;
            continue;
        }
        // Only the field's own end bounds the values, as the block's size may lie.
        std::size_t next = at + 4;
        if (next >= size) break;
        const unsigned flags = extra[next++];
        struct Slot {
            unsigned flag;
            bool* present;
            std::uint64_t* value;
        };
        // The order matters: values are packed in flag order and an absent one takes no room. With
        // flags 5, creation directly follows modification.
        const Slot slots[] = {{1, &times.hasModification, &times.modification},
                              {2, &times.hasAccess, &times.access},
                              {4, &times.hasCreation, &times.creation}};
        for (const Slot& slot : slots) {
            if ((flags & slot.flag) == 0) continue;
            // Times already read are kept when the field ends early; the later ones stay absent.
            if (next + 4 > size) break;
            *slot.present = true;
            *slot.value = unixTimeToFileTime(i32(next));
            next += 4;
        }
        break;
    }
    return times;
}

}  // namespace qw::zip
