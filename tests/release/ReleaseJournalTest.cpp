// The switch journal is read back at the next start as input from outside: it names
// only what the pass itself writes, and a damaged one moves and deletes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "platform/Files.h"
#include "release/ReleaseJournal.h"
#include "release/ReleaseSwitch.h"
#include "tests/app/PassHarness.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

using test::writeFile;

// Holds files with a backup name, a file with an empty one, and an archive, which may not have
// any. The refusal test cuts its first cases from this journal's text, so it must stay one that
// parseJournal accepts.
ReleaseJournal sample() {
    ReleaseJournal journal;
    journal.release = 20270301;
    journal.recordsRelease = true;
    journal.steps.push_back({SwitchStep::Kind::File, "a.txt", "a.txt.tmp", "a.txt.14.bak"});
    // Both derived names carry more than the plain suffix: .1.tmp before the last .tmp, and a
    // second .bak where a.txt.14.bak has a number. The parser has to take these forms too.
    journal.steps.push_back(
        {SwitchStep::Kind::File, "Data\\c.pak", "Data\\c.pak.1.tmp.tmp", "Data\\c.pak..bak.bak"});
    journal.steps.push_back({SwitchStep::Kind::File, "New\\e.txt", "New\\e.txt.tmp", ""});
    journal.steps.push_back({SwitchStep::Kind::Archive, "maps.zip", "maps.zip.tmp", ""});
    return journal;
}

TEST(ReleaseJournalTest, ReadsBackWhatItWrites) {
    // Every release number a manifest may hold.
    for (std::uint64_t release :
         {std::uint64_t{0}, std::uint64_t{20270301}, std::numeric_limits<std::uint64_t>::max()}) {
        for (ReleaseJournal::Phase phase :
             {ReleaseJournal::Phase::Forward, ReleaseJournal::Phase::Back,
              ReleaseJournal::Phase::Done}) {
            ReleaseJournal journal = sample();
            journal.release = release;
            journal.phase = phase;
            const std::optional<ReleaseJournal> read = parseJournal(formatJournal(journal));
            ASSERT_TRUE(read) << release;
            EXPECT_EQ(read->release, release);
            // Comparing the texts checks the phase and the steps without going through them field
            // by field.
            EXPECT_EQ(formatJournal(*read), formatJournal(journal));
        }
    }
}

TEST(ReleaseJournalTest, RefusesEveryLineThatIsNotOneItWrites) {
    // Taking 4 characters off the end removes the closing "end" line, taking 1 only its line
    // break.
    const std::string good = formatJournal(sample());
    // The cases cut this text by length: the first 19 characters are the header line, the first 33
    // the header and phase lines. Changing a word here moves those offsets.
    const std::string head = "quellwind switch 1\nphase forward\nrelease 7\n";
    // A step line is the kind, the file, its staged name and its backup name, split by tabs; a tab
    // at the end means an empty backup name. Where the file name itself is forbidden, the staged
    // name still matches it, so that only one thing is wrong. The release that is too large has 20
    // digits and exceeds the 64-bit maximum, 18446744073709551615.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 4)},
        {"no line end", good.substr(0, good.size() - 1)},
        {"another header", "quellwind switch 2" + good.substr(good.find('\n'))},
        {"an unknown phase", head.substr(0, 19) + "phase sideways\nrelease 7\nend\n"},
        {"no release", head.substr(0, 33) + "end\n"},
        {"a release too large", head.substr(0, 33) + "release 99999999999999999999\nend\n"},
        {"a name that climbs out", head + "file\t..\\Bin\\x.exe\t..\\Bin\\x.exe.tmp\t\nend\n"},
        {"an absolute name", head + "file\t/etc/passwd\t/etc/passwd.tmp\t\nend\n"},
        {"the own folder", head + "file\t.quellwind\\state\t.quellwind\\state.tmp\t\nend\n"},
        {"a staged name of another file", head + "file\ta.txt\tb.txt\t\nend\n"},
        {"a staged name that is the file", head + "file\ta.txt\ta.txt\t\nend\n"},
        {"a backup of another file", head + "file\ta.txt\ta.txt.tmp\tb.txt.1.bak\nend\n"},
        {"a backup that is no backup name", head + "file\ta.txt\ta.txt.tmp\ta.txt.1.bak.x\nend\n"},
        {"a backup that is the file", head + "file\ta.txt\ta.txt.tmp\ta.txt\nend\n"},
        {"a field too many", head + "file\ta.txt\ta.txt.tmp\t\textra\nend\n"},
        {"an unknown step", head + "delete\ta.txt\nend\n"},
        {"an archive with a backup", head + "archive\tm.zip\tm.zip.tmp\tm.zip.1.bak\nend\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(parseJournal(c.bytes));
    }
}

TEST(ReleaseJournalTest, ADamagedJournalIsRemovedAndNothingItNamesIsTouched) {
    test::PassHarness pass;
    writeFile(pass.folder.at("a.txt"), "player's a");
    writeFile(pass.folder.at("a.txt.tmp"), "staged a");
    writeFile(pass.folder.at("b.txt"), "player's b");
    std::filesystem::create_directories(pass.folder.at(".quellwind"));
    // The first step is well formed; the second gives b.txt as the staged name of a.txt. One bad
    // line refuses the whole journal, so the good step before it must not be carried out either:
    // a.txt.tmp stays staged and a.txt keeps its bytes.
    writeFile(pass.folder.at(kJournalFile),
              "quellwind switch 1\nphase forward\nrelease 7\nfile\ta.txt\ta.txt.tmp\t\n"
              "file\ta.txt\tb.txt\t\nend\n");
    EXPECT_EQ(recoverReleaseSwitch(systemFileSystem()), Recovery::Damaged);
    auto after = pass.files();
    EXPECT_EQ(after.count(kJournalFile), 0u);
    EXPECT_EQ(after["a.txt"], "player's a");
    EXPECT_EQ(after["a.txt.tmp"], "staged a");
    EXPECT_EQ(after["b.txt"], "player's b");
}

// A journal planted in the mod folder acts on nothing but the temporary and backup names
// of its steps, in the mod folder, and records no release.
TEST(ReleaseJournalTest, APlantedJournalChangesNothingBeyondItsOwnNames) {
    const std::string head = "quellwind switch 1\nphase ";
    // Each journal begins with the phase word that completes the head, since the phase decides
    // what recovery would do with the names: take back, go forward or delete backups.
    const struct {
        const char* what;
        std::string journal;
    } cases[] = {
        {"taking back through a folder link",
         head + "back\nrelease 7\nfile\tlink/secret.txt\tlink/secret.txt.tmp\t\nend\n"},
        {"going forward through a folder link",
         head + "forward\nrelease 7\nfile\tlink/new.txt\tlink/new.txt.tmp\t\nend\n"},
        {"done, deleting a backup through a folder link",
         head + "done\nrelease 7\nfile\tlink/secret.txt\tlink/secret.txt.tmp\t"
                "link/secret.txt.6.bak\nend\n"},
        {"done, deleting a file its backup name does not describe",
         head + "done\nrelease 7\nfile\tkeep.txt\tkeep.txt.tmp\tkeep.txt.1.bak\nend\n"},
        {"recording a release", head + "forward\nrelease 999 record\nend\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder outside;
        writeFile(outside.path().string() + "/secret.txt", "outside");
        writeFile(outside.path().string() + "/secret.txt.tmp", "outside, staged");
        // These are 6 bytes, as the name says, so a size that does not fit cannot be what spares
        // this file.
        writeFile(outside.path().string() + "/secret.txt.6.bak", "a .bak");
        test::PassHarness pass;
        std::error_code linked;
        // The error code keeps a system that cannot make the link from throwing here.
        std::filesystem::create_directory_symlink(outside.path(), pass.folder.at("link"), linked);
        // Wine makes no folder links; the cases through one need one.
        if (linked && c.journal.find("link/") != std::string::npos) continue;
        // The name says 1 byte and the file has 26, so it is not the backup the journal claims.
        writeFile(pass.folder.at("keep.txt.1.bak"), "the player's, not one byte");
        std::filesystem::create_directories(pass.folder.at(".quellwind"));
        writeFile(pass.folder.at(kJournalFile), c.journal);
        recoverReleaseSwitch(systemFileSystem());
        // The full list shows that nothing outside was deleted, renamed or added.
        EXPECT_EQ(test::listFiles(outside.path().string()),
                  (std::vector<std::string>{"secret.txt", "secret.txt.6.bak", "secret.txt.tmp"}));
        EXPECT_EQ(test::readFile(outside.path().string() + "/secret.txt"), "outside");
        EXPECT_EQ(test::readFile(pass.folder.at("keep.txt.1.bak")), "the player's, not one byte");
        EXPECT_FALSE(pass.files().count(kJournalFile));
        // No record and a recorded 0 both pass; the 999 of the last case would not.
        EXPECT_EQ(loadAcceptedRelease(systemFileSystem()).value_or(0), 0u);
        // Removes the link itself, not the folder it leads to, and does nothing if no link was
        // made.
        std::filesystem::remove(pass.folder.at("link"));
    }
}

TEST(ReleaseJournalTest, AStartWithoutAJournalTouchesNothing) {
    test::PassHarness pass;
    writeFile(pass.folder.at("a.txt.tmp"), "staged a");
    EXPECT_EQ(recoverReleaseSwitch(systemFileSystem()), Recovery::Nothing);
    // The staged file is still there, and recovery has left no file of its own.
    EXPECT_EQ(pass.files().size(), 1u);
}

}  // namespace
}  // namespace qw
