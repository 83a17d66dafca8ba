#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Sha256.h"

namespace qw {

class AheadTransfers;
struct IndexEntry;

// Why an entry was not brought up to date; for NoSpace, what it needed and what was
// free; for CaseTwins, two names of the release that differ only in the case of their
// letters, where the file system takes them as one file.
struct EntryFailure {
    enum class Kind {
        None,
        NotDownloaded,
        Mismatch,
        NotUnpacked,
        NoSpace,
        TooManyNames,
        CaseTwins
    };
    Kind kind = Kind::None;
    std::uint64_t needed = 0;
    std::uint64_t free = 0;
    // For CaseTwins, the two names that are one file here.
    std::string twin;
    std::string otherTwin;
};

// How a pass brings its out-of-date entries up to date, chosen once per pass: each in
// its place as it arrives (EntryInstaller.h), or staged for one switch of the whole
// release (release/ReleaseStager.h). The pass walks the index the same way for both.
class EntryHandler {
  public:
    // Told on the pass's thread once the entry is done: whether it was brought (for
    // the installer, in place; for the stager, staged), and why not.
    using Done = std::function<void(bool brought, const EntryFailure& failure)>;

    virtual ~EntryHandler() = default;

    // Whether bringing an entry writes names the game reads before the pass ends: an
    // archive then unpacks over any name, so nothing may run ahead past one, and what
    // the pass measured no longer holds once an entry was brought.
    virtual bool writesInPlace() const = 0;

    // Brings the entry, found out of date at its turn: `localSize` is its local file's
    // size text as measured, `expected` its listed hash (none without one).
    virtual void bring(const IndexEntry& entry, const std::string& localSize,
                       const Sha256Digest* expected, Done done) = 0;
    // The entry was found current at its turn: nothing is brought for it.
    virtual void current(const IndexEntry& entry) = 0;

    // The entry's download may start now, in the background, as its bring() will ask
    // for it.
    virtual void startAhead(AheadTransfers& ahead, const IndexEntry& entry,
                            const std::string& localSize, const Sha256Digest* expected) = 0;
    // The archive `entry`, whose download ran ahead, may do before its turn what its
    // turn would, unless one of its names is `writtenBefore` (an entry listed before it
    // and still to come writes it). True once nothing is left to do before its turn;
    // false to be asked again at the next turn.
    virtual bool bringEarly(
        const IndexEntry& entry,
        const std::function<bool(const std::string& localName)>& writtenBefore) {
        (void)entry;
        (void)writtenBefore;
        return true;
    }
    // Whether the archive `entry` has written all it writes before its turn: what it
    // writes is known, and on the disk before what anything after it writes.
    virtual bool broughtEarly(const IndexEntry& entry) {
        (void)entry;
        return false;
    }

    // Whether `localName` still waits to be put in place.
    virtual bool pending(const std::string& localName) = 0;
    // Waits until `localName`, when it is being put in place, has its place.
    virtual void settle(const std::string& localName) = 0;
    // Waits until every entry is done and told.
    virtual void finish() = 0;
};

}  // namespace qw
