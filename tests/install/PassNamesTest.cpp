// The temporary and backup names recognised where they are read back: every name the
// makers give is recognised, and nothing else.
#include <gtest/gtest.h>

#include "install/PassNames.h"

namespace qw {
namespace {

// Checks the functions that recognise temporary and backup names, first against tables of accepted
// and refused names, then against what tempName, backupName and PassNames really produce. The last
// test ties both sides together: changing the form of a name in a maker without its recogniser
// fails there. Temporary names are the local name with ".tmp", or with a dot, 1 to 20 digits and
// ".tmp.tmp"; letter case counts, and an empty local name is refused.
TEST(PassNames, TempNames) {
    const struct {
        const char* name;
        const char* localName;
        bool temp;
    } cases[] = {
        {"a.txt.tmp", "a.txt", true},
        {"Data\\c.pak.tmp", "Data\\c.pak", true},
        {"a.txt.1.tmp.tmp", "a.txt", true},
        {"a.txt.12345678901234567890.tmp.tmp", "a.txt", true},
        {"a.txt.123456789012345678901.tmp.tmp", "a.txt", false},  // more than a count has
        {"a.txt", "a.txt", false},
        {"a.txt.tmp.tmp", "a.txt", false},
        {"a.txt..tmp.tmp", "a.txt", false},
        {"a.txt.1.tmp", "a.txt", false},
        {"a.txt.x.tmp.tmp", "a.txt", false},
        {"a.txt.TMP", "a.txt", false},
        {"A.TXT.tmp", "a.txt", false},
        {"b.txt.tmp", "a.txt", false},
        {"a.txt.tmpx", "a.txt", false},
        {".tmp", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isTempNameOf(c.name, c.localName), c.temp) << c.name;
}

TEST(PassNames, BackupNames) {
    // A null pointer marks a refused name, because "" is a valid result: a backup whose size was
    // not known.
    const char* const refused = nullptr;
    // After the local name come a dot, digits or none at all, and one or more whole ".bak" parts
    // up to the end. So a.txt.14.bak.bak.bak gives 14, while a.txt.14.bak.ba is refused for its
    // unfinished last part. LetterCase::Any loosens only the local name: A.TXT.14.bak passes for
    // a.txt, but a.txt.14.BAK does not.
    const struct {
        const char* name;
        const char* localName;
        LetterCase letterCase;
        const char* size;  // the size text recognised, or refused
    } cases[] = {
        {"a.txt.14.bak", "a.txt", LetterCase::AsWritten, "14"},
        {"a.txt.14.bak.bak.bak", "a.txt", LetterCase::AsWritten, "14"},
        {"a.txt..bak", "a.txt", LetterCase::AsWritten, ""},  // the size was not known
        {"Data\\c.pak..bak.bak", "Data\\c.pak", LetterCase::AsWritten, ""},
        // The digits are the caller's to bound.
        {"a.txt.123456789012345678901.bak", "a.txt", LetterCase::AsWritten,
         "123456789012345678901"},
        {"A.TXT.14.bak", "a.txt", LetterCase::AsWritten, refused},
        {"A.TXT.14.bak", "a.txt", LetterCase::Any, "14"},
        {"a.txt.14.BAK", "a.txt", LetterCase::Any, refused},
        {"a.txt.14", "a.txt", LetterCase::AsWritten, refused},
        {"a.txt.14.bak.old", "a.txt", LetterCase::AsWritten, refused},
        {"a.txt.14.bakbak", "a.txt", LetterCase::AsWritten, refused},
        {"a.txt.14.bak.ba", "a.txt", LetterCase::AsWritten, refused},
        {"a.txt.1a.bak", "a.txt", LetterCase::AsWritten, refused},
        {"a.txt14.bak", "a.txt", LetterCase::AsWritten, refused},
        {"a.txt.", "a.txt", LetterCase::AsWritten, refused},
        {"a.txt", "a.txt", LetterCase::AsWritten, refused},
        {"b.txt.14.bak", "a.txt", LetterCase::Any, refused},
        {".14.bak", "", LetterCase::Any, refused},
    };
    for (const auto& c : cases) {
        const std::optional<std::string_view> size =
            backupSizeText(c.name, c.localName, c.letterCase);
        // Compares pointers, not texts, so a row with an empty size goes to the other branch.
        if (c.size == refused) {
            EXPECT_FALSE(size) << c.name;
        } else {
            EXPECT_EQ(size, std::optional<std::string_view>(c.size)) << c.name;
        }
        // Both functions must agree on every row: a name is a backup exactly when a size text,
        // even an empty one, is found.
        EXPECT_EQ(isBackupNameOf(c.name, c.localName, c.letterCase), c.size != refused) << c.name;
    }
}

TEST(PassNames, WhatTheMakersGiveIsRecognised) {
    // a.tmp and b.bak already end like derived names, so only the suffix added last may be taken
    // off: a.tmp.tmp belongs to a.tmp.
    for (const std::string localName : {"readme.txt", "Data\\maps.zip", "a.tmp", "b.bak"}) {
        EXPECT_TRUE(isTempNameOf(tempName(localName), localName)) << localName;
        for (const std::string size : {"", "0", "640", "18446744073709551615"}) {
            std::string backup = backupName(localName, size);
            // Tries each size with one, two and three ".bak" parts; the size text must stay the
            // same however many follow.
            for (int further = 0; further < 3; ++further, backup += ".bak") {
                EXPECT_EQ(backupSizeText(backup, localName), std::optional<std::string_view>(size))
                    << backup;
            }
        }
        // Made without an index, so no listed name pushes the candidates away from their usual
        // form.
        for (const std::string& backup : PassNames().backups(localName, "640"))
            EXPECT_TRUE(isBackupNameOf(backup, localName)) << backup;
    }
}

}  // namespace
}  // namespace qw
