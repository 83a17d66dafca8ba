// Files of several minisign signatures, the keys a build trusts together, and the
// keys version a signature names.
#include <gtest/gtest.h>

#include "tests/verify/Chains.h"
#include "verify/SignatureSet.h"

namespace qw {
namespace {

using test::signedBy;

// Exercises the reading of three texts: a file of signatures, a list of trusted keys with a
// threshold, and a key statement. The signature tests parse a file first and hand the result on,
// either to countSigners with a key set and the signed index or to keysVersionNamed alone. The
// parsers must refuse bad input as a whole, with an empty result instead of a shortened one.
const std::string kIndex = "QUELLWIND_HEADER\nhttp://example.org/a\na.txt\n1\n\n";

// Expects bare LF line ends: a "\r\n" already in the text would come out as "\r\r\n".
std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(SignatureSetTest, SeveralSignaturesAreReadAndEachKeyCountsOnce) {
    const MinisignSecretKey a = generateSecretKey(), b = generateSecretKey(),
                            other = generateSecretKey();
    // The key named other stays out of the set, so its signatures are foreign here. The threshold
    // of 2 does not change the counts: a file with one valid signer still reports 1.
    const KeySet both = test::keySetOf({&a, &b}, 2);
    const std::string one = signedBy(kIndex, {&a});
    std::string changedB = signedBy(kIndex, {&b});
    // Changes one letter of the comment and keeps the length, so the file still parses as two
    // signatures and b's fails its check. replace would throw if signedBy stopped writing
    // "hashed".
    changedB.replace(changedB.find("hashed"), 6, "hashes");
    struct Case {
        const char* name;
        std::string file;
        std::size_t count;  // signatures read; 0: refused as malformed
        std::size_t valid;
        // Set when a signature by a key of the set does not verify. One by a key outside the set
        // leaves it false and adds nothing to valid.
        bool invalid;
    };
    const Case cases[] = {
        {"one", one, 1, 1, false},
        {"one without its last line end", one.substr(0, one.size() - 1), 1, 1, false},
        {"two", signedBy(kIndex, {&a, &b}), 2, 2, false},
        {"two with CR LF", withCrLf(signedBy(kIndex, {&a, &b})), 2, 2, false},
        {"the same key twice", signedBy(kIndex, {&a, &a}), 2, 1, false},
        {"another key passed over", signedBy(kIndex, {&other, &b}), 2, 1, false},
        {"a changed comment of one", one + changedB, 2, 1, true},
        {"an empty line after", one + "\n", 0, 0, false},
        {"an empty line between", one + "\n" + signedBy(kIndex, {&b}), 0, 0, false},
        {"a second one cut short", one + signedBy(kIndex, {&b}).substr(0, 40), 0, 0, false},
        {"nothing", "", 0, 0, false},
        {"64 signatures",
         [&] {
             // 64 signatures are the most a file may hold. All of these come from a, so 64 are
             // read but one signer counts.
             std::string many;
             for (int i = 0; i < 64; ++i) many += one;
             return many;
         }(),
         64, 1, false},
        {"65 signatures",
         [&] {
             // One past the limit refuses the whole file; it is not cut to the first 64.
             std::string many;
             for (int i = 0; i < 65; ++i) many += one;
             return many;
         }(),
         0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto signatures = parseSignatures(c.file);
        ASSERT_EQ(signatures.has_value(), c.count > 0);
        if (!signatures) continue;
        EXPECT_EQ(signatures->size(), c.count);
        const SignerCount count = countSigners(both, *signatures, kIndex);
        EXPECT_EQ(count.valid, c.valid);
        EXPECT_EQ(count.invalid, c.invalid);
    }
}

TEST(SignatureSetTest, TheKeysVersionIsTheHighestAnySignatureNames) {
    const MinisignSecretKey key = generateSecretKey();
    // Signs the index once per comment with the same key and joins the results into one file. The
    // parse result is dereferenced unchecked, so the list must not be empty: an empty file is
    // refused.
    const auto named = [&](const std::vector<std::string>& comments) {
        std::string file;
        for (const std::string& comment : comments)
            file += signMessage(key, kIndex, SignatureAlgorithm::Prehashed, comment);
        return keysVersionNamed(*parseSignatures(file));
    };
    EXPECT_EQ(named({"timestamp:1\tfile:index.idx\thashed"}), 1u);
    EXPECT_EQ(named({"timestamp:1\tfile:index.idx\thashed\tkeys:3"}), 3u);
    EXPECT_EQ(named({"keys:7"}), 7u);
    EXPECT_EQ(named({"keys:2\tfile:x", "keys:5", "keys:4"}), 5u);
    // Only a field of its own, in plain digits, names a version.
    EXPECT_EQ(named({"file:keys:9", "xkeys:9", "keys:09", "keys: 9", "keys:9x", "keys:"}), 1u);
    // The largest 64-bit value is still read. One more neither wraps to 0 nor sticks at the
    // maximum but counts as no version named, which gives 1.
    EXPECT_EQ(named({"keys:18446744073709551615"}), 18446744073709551615u);
    EXPECT_EQ(named({"keys:18446744073709551616"}), 1u);
}

TEST(SignatureSetTest, TheBuildsKeysAreASetOfDistinctKeys) {
    const MinisignSecretKey a = generateSecretKey(), b = generateSecretKey();
    const std::string lineA = publicKeyLine(publicKeyOf(a));
    const std::string lineB = publicKeyLine(publicKeyOf(b));
    // The same key bytes under another id: one secret key, so one signer.
    MinisignPublicKey renamed = publicKeyOf(a);
    renamed.keyId[0] ^= 1;
    std::string seventeen;
    for (int i = 0; i < 17; ++i) seventeen += publicKeyLine(publicKeyOf(generateSecretKey())) + " ";
    struct Case {
        const char* name;
        std::string lines;
        // Must lie between 1 and the number of keys: 0 is refused, and so is 3 with two keys.
        std::size_t threshold;
        std::size_t keys;  // 0: not a usable set
    };
    const Case cases[] = {
        {"one key", lineA, 1, 1},
        {"two, blank-separated", lineA + " " + lineB, 2, 2},
        {"tabs and line ends around", "\t" + lineA + "\n " + lineB + "\r\n", 1, 2},
        {"no key", "", 1, 0},
        {"threshold 0", lineA, 0, 0},
        {"threshold above the keys", lineA + " " + lineB, 3, 0},
        {"the same line twice", lineA + " " + lineA, 1, 0},
        {"one key under two ids", lineA + " " + publicKeyLine(renamed), 1, 0},
        {"no key line", lineA + " RWQ", 1, 0},
        {"17 keys", seventeen, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto set = parseKeyList(c.lines, c.threshold);
        EXPECT_EQ(set ? set->keys.size() : 0u, c.keys);
    }
    // The fingerprint names the set, not the order it was written in.
    EXPECT_EQ(fingerprint(*parseKeyList(lineA + " " + lineB, 1)),
              fingerprint(*parseKeyList(lineB + " " + lineA, 1)));
    // The fingerprint covers the threshold too: the same two keys with 1 and with 2 must differ.
    EXPECT_NE(fingerprint(*parseKeyList(lineA + " " + lineB, 1)),
              fingerprint(*parseKeyList(lineA + " " + lineB, 2)));
    EXPECT_EQ(fingerprint(*parseKeyList(lineA, 1)).size(), 64u);
}

TEST(SignatureSetTest, AStatementHasOneTextPerMeaning) {
    const MinisignSecretKey a = generateSecretKey(), b = generateSecretKey();
    const std::string text = test::statementOf(2, {&a, &b}, 2);
    const std::string keyA = "key " + publicKeyLine(publicKeyOf(a)) + "\n";
    const std::string keyB = "key " + publicKeyLine(publicKeyOf(b)) + "\n";
    // The bad texts below are put together by hand from keyA and keyB, so the test stops here if
    // the real format differs from this one.
    ASSERT_EQ(text, "QUELLWIND_KEYS 1\nversion 2\nthreshold 2\n" + keyA + keyB);
    const auto parsed = parseStatement(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->version, 2u);
    EXPECT_EQ(parsed->set.threshold, 2u);
    EXPECT_EQ(statementText(*parsed), text);
    // CR LF, accepted in signature files, is refused here, as are a leading zero, swapped lines
    // and an extra line. Version 1 is refused as well, the number keysVersionNamed gives when no
    // signature names one. substr(4) drops "key ", so that row differs by a second blank after
    // "key".
    const std::string bad[] = {
        withCrLf(text),
        text.substr(0, text.size() - 1),
        text + "\n",
        "QUELLWIND_KEYS 2\nversion 2\nthreshold 2\n" + keyA + keyB,
        "QUELLWIND_KEYS 1\nversion 02\nthreshold 2\n" + keyA + keyB,
        "QUELLWIND_KEYS 1\nversion 1\nthreshold 1\n" + keyA,
        "QUELLWIND_KEYS 1\nversion 2\nthreshold 0\n" + keyA,
        "QUELLWIND_KEYS 1\nversion 2\nthreshold 3\n" + keyA + keyB,
        "QUELLWIND_KEYS 1\nversion 2\nthreshold 1\n" + keyA + keyA,
        "QUELLWIND_KEYS 1\nversion 2\nthreshold 1\n",
        "QUELLWIND_KEYS 1\nthreshold 1\nversion 2\n" + keyA,
        "QUELLWIND_KEYS 1\nversion 2\nthreshold 1\nkey  " + keyA.substr(4),
        "QUELLWIND_KEYS 1\nversion 2\nthreshold 1\n" + keyA + "comment hello\n",
        text + std::string(kStatementByteLimit, '#'),
    };
    for (const std::string& text : bad) EXPECT_FALSE(parseStatement(text)) << text;
}

}  // namespace
}  // namespace qw
