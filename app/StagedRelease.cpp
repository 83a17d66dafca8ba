#include "app/StagedRelease.h"

#include <map>
#include <optional>

#include "app/PassNames.h"
#include "app/ReleaseSpace.h"
#include "app/ReleaseSwitch.h"
#include "app/UpdateServices.h"
#include "base/FileError.h"
#include "base/Strings.h"
#include "base/Trace.h"
#include "cache/DownloadCache.h"
#include "platform/Files.h"

namespace qw {
namespace {

// The first of the current version's backup names that is free, once a second name a
// killed placement left is dropped; "" for a new file, or when every one is taken (the
// step then fails and the switch is taken back rather than lose a file of the player's).
std::string freeBackup(FileSystem& files, PassNames& names, const EntryInstaller::Staged& one) {
    if (!files.attributes(one.localName)) return std::string();
    for (const std::string& backup : names.backups(one.localName, one.localSize)) {
        if (!files.attributes(backup)) return backup;
        if (!files.sameFile(one.localName, backup)) continue;
        try {
            files.remove(backup);
            return backup;
        } catch (const FileError& error) {
            QW_TRACE("The second name %s stays: %s\n", backup.c_str(), error.what());
        }
    }
    return std::string();
}

}  // namespace

bool switchStagedRelease(UpdateServices& services, PassNames& names,
                         const std::vector<EntryInstaller::Staged>& staged,
                         const ReleaseNumbers& numbers) {
    ReleaseJournal journal;
    journal.release = numbers.release;
    journal.recordsRelease = numbers.record;
    std::map<std::string, const EntryInstaller::Staged*> archives;
    for (const EntryInstaller::Staged& one : staged) {
        SwitchStep step;
        step.kind = one.archive ? SwitchStep::Kind::Archive : SwitchStep::Kind::File;
        step.localName = one.localName;
        step.staged = one.temp;
        if (one.archive) {
            archives[one.temp] = &one;
        } else {
            step.backup = freeBackup(services.files, names, one);
        }
        journal.steps.push_back(std::move(step));
    }
    // What the archives unpack is known once they are here: it must fit as well, or
    // nothing is switched (the staged files wait for a disk with room).
    std::uint64_t unpacked = 0;
    for (const EntryInstaller::Staged& one : staged)
        if (one.archive) unpacked += unpackedBytes(services.files, one.temp);
    const std::optional<std::uint64_t> free =
        unpacked ? services.files.freeSpace(std::string()) : std::nullopt;
    if (free && unpacked > *free) {
        if (services.showError)
            services.showError(notInstalledText(
                numbers, loadFormatted(IDS_REASON_NO_SPACE, {megabytesText(unpacked, true),
                                                             megabytesText(*free, false)})));
        return false;
    }
    if (services.showStatus)
        services.showStatus(loadFormatted(
            IDS_SWITCH_RUNNING, {std::to_string(numbers.release), std::to_string(staged.size())}));
    // A copy that unpacked whole stays in the cache for the next start to revalidate.
    const ArchiveKeeper keep = [&services, &archives](const SwitchStep& step, bool whole) {
        const auto one = archives.find(step.staged);
        return whole && services.cache && one != archives.end() &&
               services.cache->keepArchive(step.localName, one->second->url, step.staged,
                                           one->second->validators);
    };
    const SwitchOutcome outcome = runReleaseSwitch(services.files, std::move(journal), keep);
    if (outcome.takenBack) {
        if (services.showError)
            services.showError(
                notInstalledText(numbers, loadFormatted(IDS_REASON_IN_USE, {outcome.failedName})));
        return false;
    }
    if (services.showStatus)
        services.showStatus(loadFormatted(IDS_SWITCH_DONE, {std::to_string(numbers.release)}));
    return outcome.failedName.empty();
}

std::string notInstalledText(const ReleaseNumbers& numbers, const std::string& why) {
    if (numbers.accepted == 0)
        return loadFormatted(IDS_RELEASE_NOT_INSTALLED_UNCHANGED,
                             {std::to_string(numbers.release), why});
    return loadFormatted(IDS_RELEASE_NOT_INSTALLED,
                         {std::to_string(numbers.release), why, std::to_string(numbers.accepted)});
}

std::string stagingFailureText(EntryInstaller::Failure failure, const std::string& localName) {
    switch (failure) {
        case EntryInstaller::Failure::Mismatch:
            return loadFormatted(IDS_REASON_MISMATCH, {localName});
        case EntryInstaller::Failure::None:
        case EntryInstaller::Failure::NotDownloaded:
            break;
    }
    return loadFormatted(IDS_REASON_NOT_DOWNLOADED, {localName});
}

}  // namespace qw
