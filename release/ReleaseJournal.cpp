/*
 * Turns the record of a switch into lines of text and reads them back strictly: a header, the
 * phase, the release, one line for each step and a closing "end". formatJournal() and
 * parseJournal() mirror each other, so a change to one needs the same change in the other. Saving
 * replaces the whole file, and loading tells an absent journal from one that does not parse.
 */
#include "release/ReleaseJournal.h"

#include <string_view>

#include "base/AsciiText.h"
#include "base/Decimal.h"
#include "base/Trace.h"
#include "index/IndexReader.h"
#include "install/PassNames.h"
#include "ownfiles/OwnFiles.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"

namespace qw {
namespace {

// Compared whole when read: a journal with any other first line counts as damaged.
constexpr std::string_view kHeader = "quellwind switch 1";

// A size has at most 20 digits: a journal that names a longer one is not ours.
constexpr std::size_t kSizeDigitsMax = 20;

bool isBackupOf(std::string_view backup, std::string_view localName) {
    const std::optional<std::string_view> size = backupSizeText(backup, localName);
    return size && size->size() <= kSizeDigitsMax;
}

// The fields of `line` separated by tabs (names hold no control characters).
std::vector<std::string> fields(std::string_view line) {
    // Empty fields are kept: "a", tab, "b", tab gives three fields, the last one empty. A file
    // step without a backup reads back that way.
    std::vector<std::string> out;
    for (;;) {
        const std::size_t tab = line.find('\t');
        out.emplace_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return out;
        line.remove_prefix(tab + 1);
    }
}

std::optional<SwitchStep> parseStep(std::string_view line) {
    SwitchStep step;
    std::vector<std::string> parts;
    if (startsWith(line, "file\t")) {
        // 5 is the length of "file" and its tab, as 8 is that of "archive" and its tab below.
        parts = fields(line.substr(5));
        if (parts.size() != 3) return std::nullopt;
        step.kind = SwitchStep::Kind::File;
        step.backup = parts[2];
    } else if (startsWith(line, "archive\t")) {
        parts = fields(line.substr(8));
        if (parts.size() != 2) return std::nullopt;
        step.kind = SwitchStep::Kind::Archive;
    } else {
        return std::nullopt;
    }
    step.localName = parts[0];
    step.staged = parts[1];
    if (!isInstallableName(step.localName) || !isTempNameOf(step.staged, step.localName))
        return std::nullopt;
    // An empty backup is valid for a new file, and an archive's step leaves it empty.
    if (!step.backup.empty() && !isBackupOf(step.backup, step.localName)) return std::nullopt;
    return step;
}

}  // namespace

std::string formatJournal(const ReleaseJournal& journal) {
    std::string out(kHeader);
    out += "\nphase ";
    switch (journal.phase) {
        case ReleaseJournal::Phase::Forward:
            out += "forward";
            break;
        case ReleaseJournal::Phase::Back:
            out += "back";
            break;
        case ReleaseJournal::Phase::Done:
            out += "done";
            break;
    }
    out += "\nrelease " + std::to_string(journal.release) +
           (journal.recordsRelease ? " record\n" : "\n");
    for (const SwitchStep& step : journal.steps) {
        if (step.kind == SwitchStep::Kind::File) {
            // The tab before the backup is written even when there is none, as parseStep() wants
            // exactly three fields.
            out += "file\t" + step.localName + "\t" + step.staged + "\t" + step.backup + "\n";
        } else {
            out += "archive\t" + step.localName + "\t" + step.staged + "\n";
        }
    }
    out += "end\n";
    return out;
}

std::optional<ReleaseJournal> parseJournal(const std::string& bytes) {
    std::vector<std::string_view> lines;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // A journal cut off in the middle of a line is refused here, one cut between two lines by
        // the check for "end".
        if (end == std::string_view::npos) return std::nullopt;  // every line ends
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    // Four lines are the least: header, phase, release and "end". A journal without steps is
    // therefore valid.
    if (lines.size() < 4 || lines.front() != kHeader || lines.back() != "end") return std::nullopt;
    ReleaseJournal journal;
    if (lines[1] == "phase forward") {
        journal.phase = ReleaseJournal::Phase::Forward;
    } else if (lines[1] == "phase back") {
        journal.phase = ReleaseJournal::Phase::Back;
    } else if (lines[1] == "phase done") {
        journal.phase = ReleaseJournal::Phase::Done;
    } else {
        return std::nullopt;
    }
    std::string_view release = lines[2];
    if (!startsWith(release, "release ")) return std::nullopt;
    release.remove_prefix(8);
    constexpr std::string_view kRecord = " record";
    // The flag comes off the end so that only digits are left: "42 record" gives release 42 with
    // recordsRelease set, "42" the same number without it.
    if (release.size() > kRecord.size() &&
        release.substr(release.size() - kRecord.size()) == kRecord) {
        journal.recordsRelease = true;
        release.remove_suffix(kRecord.size());
    }
    // Every release number a manifest may hold, up to 2^64-1.
    if (release.size() > 20 || !isDigits(release) ||
        !parseDecimal64(std::string(release), journal.release))
        return std::nullopt;
    // Steps start after the three leading lines and stop before "end". One bad step refuses the
    // whole journal, so no part of it is ever returned.
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
        std::optional<SwitchStep> step = parseStep(lines[i]);
        if (!step) return std::nullopt;
        journal.steps.push_back(std::move(*step));
    }
    return journal;
}

bool saveJournal(FileSystem& files, const ReleaseJournal& journal) {
    return writeReplacing(files, kJournalFile, formatJournal(journal));
}

JournalFound loadJournal(FileSystem& files, ReleaseJournal& journal) {
    if (!files.attributes(kJournalFile)) return JournalFound::None;
    // The file has attributes, so one that gives no bytes here is reported as damaged, not as
    // absent.
    const std::optional<std::string> bytes = readSmallFile(files, kJournalFile, kJournalByteLimit);
    std::optional<ReleaseJournal> parsed = bytes ? parseJournal(*bytes) : std::nullopt;
    if (!parsed) return JournalFound::Damaged;
    // The caller's journal is changed only when the result is Found.
    journal = std::move(*parsed);
    return JournalFound::Found;
}

bool removeJournal(FileSystem& files) {
    if (!removeQuietly(files, kJournalFile, "The switch journal")) return false;
    // The file is gone by now, so a failed flush is only traced and the result stays true.
    if (!files.flushFolder(folderOf(kJournalFile))) QW_TRACE("Failed to flush the own folder\n");
    return true;
}

}  // namespace qw
