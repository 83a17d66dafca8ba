// The record of the keys a mod folder accepted: durable, read back as written, tied to
// the build's own keys, and failing closed when it cannot be read.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Files.h"
#include "tests/support/TestFiles.h"
#include "tests/verify/Chains.h"
#include "verify/KeysRecord.h"

namespace qw {
namespace {

// Holds two key sets for the records: root, with key a alone, plays the build's own keys, and v3
// is a later version that lists a and b and needs both to sign.
class KeysRecordTest : public ::testing::Test {
  protected:
    test::ScratchFolder folder{true};
    FileSystem& files = systemFileSystem();
    const MinisignSecretKey a = generateSecretKey(), b = generateSecretKey();
    const KeySet root = test::keySetOf({&a}, 1);
    const KeysVersion v3{3, test::keySetOf({&a, &b}, 2)};
};

TEST_F(KeysRecordTest, NoneIsTheBuildsOwnVersionOne) {
    // Nothing has been saved in this new folder. A missing record is a normal start and yields
    // version 1 with the root set, not a failure.
    const auto keys = loadAcceptedKeys(files, root);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->version, 1u);
    EXPECT_EQ(fingerprint(keys->set), fingerprint(root));
}

TEST_F(KeysRecordTest, WhatIsSavedIsLoaded) {
    ASSERT_TRUE(saveAcceptedKeys(files, root, v3));
    // Compares the whole file: a format line, the fingerprint of the root keys it was made under,
    // then the statement.
    EXPECT_EQ(test::readFile(folder.at(kKeysFile)),
              "QUELLWIND_KEYS_STATE 1\nroot " + fingerprint(root) + "\n" + statementText(v3));
    const auto keys = loadAcceptedKeys(files, root);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->version, 3u);
    EXPECT_EQ(statementText(*keys), statementText(v3));
    EXPECT_FALSE(test::fileExists(folder.at(".quellwind/keys.tmp")));
}

// A record made under other built-in keys says nothing about these: they start over.
TEST_F(KeysRecordTest, ARecordOfAnotherBuildsKeysCountsAsNone) {
    // Saved under a root of key b but loaded under key a: the fingerprints differ, so version 3 is
    // ignored.
    ASSERT_TRUE(saveAcceptedKeys(files, test::keySetOf({&b}, 1), v3));
    const auto keys = loadAcceptedKeys(files, root);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->version, 1u);
}

TEST_F(KeysRecordTest, ARecordThatCannotBeReadGivesNothing) {
    ASSERT_TRUE(saveAcceptedKeys(files, root, v3));
    const std::string good = test::readFile(folder.at(kKeysFile));
    // Each text breaks the record in its own way: empty, cut in half, short of its last byte,
    // another format number, a root that isn't hex, no root line, and 9000 extra bytes.
    const std::string damaged[] = {
        "",
        good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 1),
        "QUELLWIND_KEYS_STATE 2" + good.substr(good.find('\n')),
        "QUELLWIND_KEYS_STATE 1\nroot nothex\n" + statementText(v3),
        "QUELLWIND_KEYS_STATE 1\n" + statementText(v3),
        good + std::string(9000, '#'),
    };
    for (const std::string& text : damaged) {
        test::writeFile(folder.at(kKeysFile), text);
        // The result is empty, not version 1. Falling back to the root here would let a damaged
        // file undo the key versions already accepted.
        EXPECT_FALSE(loadAcceptedKeys(files, root)) << text;
    }
    std::filesystem::remove(folder.at(kKeysFile));
    // A directory under the record's name exists but can't be read as a file, and must not pass
    // for a missing record.
    std::filesystem::create_directory(folder.at(kKeysFile));
    EXPECT_FALSE(loadAcceptedKeys(files, root));
}

}  // namespace
}  // namespace qw
