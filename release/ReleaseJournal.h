#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw {

class FileSystem;

// The record of a release switch, kept in the mod folder's own folder from before its
// first rename until its last old version is gone, so a start after a kill or a power
// cut can finish the switch or take it back (ReleaseSwitch.h).
constexpr const char* kJournalFile = ".quellwind/switch";
// A journal names each file a release switches in, at most kReleaseNameLimit of them
// with kReleaseNameBytes of names (ReleaseBounds.h), three times each with the
// temporary and backup names' suffixes: well within this. More is no journal this
// program wrote.
constexpr std::size_t kJournalByteLimit = 48 * 1024 * 1024;

// One step of the switch, in the order the switch runs them.
struct SwitchStep {
    enum class Kind {
        File,     // the staged version takes `localName`, the current one keeps `backup`
        Archive,  // the staged archive is unpacked into the mod folder, then removed
    };
    Kind kind = Kind::File;
    std::string localName;
    std::string staged;
    // The second name of the current version while the switch runs; "" when there is
    // none (a new file, an archive).
    std::string backup;
};

struct ReleaseJournal {
    enum class Phase {
        Forward,  // the steps go on in order
        Back,     // the steps done are taken back: the old release stays
        Done,     // every step done: only the old versions are left to delete
    };
    Phase phase = Phase::Forward;
    std::uint64_t release = 0;
    // Whether the release becomes the accepted one (.quellwind/state) as the last step.
    bool recordsRelease = false;
    std::vector<SwitchStep> steps;
};

std::string formatJournal(const ReleaseJournal& journal);
// The journal in `bytes`, or nothing when they are not one this program writes. It is
// read at the next start as input from outside: every name must be one the pass itself
// would have written for its step (an installable local name, its temporary name, one
// of its backup names), so a damaged journal can move or delete nothing else.
std::optional<ReleaseJournal> parseJournal(const std::string& bytes);

// Written to a temporary name, synced and moved over the last one, the folder flushed.
bool saveJournal(FileSystem& files, const ReleaseJournal& journal);

enum class JournalFound { None, Found, Damaged };
JournalFound loadJournal(FileSystem& files, ReleaseJournal& journal);
// False when it is still there.
bool removeJournal(FileSystem& files);

}  // namespace qw
