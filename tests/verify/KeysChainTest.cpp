// Chains of keys statements against both checks: each statement against the version
// before it, and an index against the version the walk reached. The statements are
// served by a fake fetch; the signatures are real minisign signatures.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/verify/Chains.h"
#include "verify/KeysChain.h"
#include "verify/ReleaseCheck.h"
#include "verify/SignatureSet.h"

namespace qw {
namespace {

using test::signedBy;
using test::statementOf;

const std::string kIndex = "QUELLWIND_HEADER\n\nQUELLWIND_MANIFEST 1\nrelease 5\n";

// What a server publishes, by version.
using Published = std::map<std::uint64_t, StatementFiles>;

StatementFetch fetchFrom(const Published& published, std::vector<std::uint64_t>* asked = nullptr) {
    return [&published, asked](std::uint64_t version) -> std::optional<StatementFiles> {
        if (asked) asked->push_back(version);
        const auto it = published.find(version);
        if (it == published.end()) return std::nullopt;
        return it->second;
    };
}

class KeysChainTest : public ::testing::Test {
  protected:
    const MinisignSecretKey a = generateSecretKey(), b = generateSecretKey(),
                            c = generateSecretKey(), d = generateSecretKey(),
                            x = generateSecretKey();
    // The build's keys: A alone.
    const KeysVersion v1{1, test::keySetOf({&a}, 1)};

    static StatementFiles files(const std::string& statement, const test::Signers& by) {
        return StatementFiles{statement, signedBy(statement, by)};
    }
    // Version 2: B and C, both must sign; signed by A, B and C.
    StatementFiles rotation() const { return files(statementOf(2, {&b, &c}, 2), {&a, &b, &c}); }
    // Version 3: D alone; signed by B, C and D.
    StatementFiles third() const { return files(statementOf(3, {&d}, 1), {&b, &c, &d}); }
};

TEST_F(KeysChainTest, ChainsAgainstBothChecks) {
    const StatementFiles v2 = rotation();
    // Still a statement, of another threshold: its signatures no longer match.
    std::string changed = v2.statement;
    changed.replace(changed.find("threshold 2"), 11, "threshold 1");
    struct Case {
        const char* name;
        Published published;
        std::uint64_t from;  // the version accepted before: 1, or one of `published`
        test::Signers indexSigners;
        std::uint64_t named;  // the keys version the index's signatures name
        // Expected: the version reached, the statement refused (Accepted: none) and the
        // index's check under the version reached.
        std::uint64_t reached;
        StatementCheck refused;
        Refusal index;
    };
    const Case cases[] = {
        {"a valid rotation", {{2, v2}}, 1, {&b, &c}, 2, 2, StatementCheck::Accepted, Refusal::None},
        {"a skipped version",
         {{2, files(statementOf(3, {&b, &c}, 2), {&a, &b, &c})}},
         1,
         {&b, &c},
         3,
         1,
         StatementCheck::Skipped,
         Refusal::SignatureOtherKey},
        {"signed by the new keys only",
         {{2, files(v2.statement, {&b, &c})}},
         1,
         {&b, &c},
         2,
         1,
         StatementCheck::PreviousKeys,
         Refusal::SignatureOtherKey},
        {"signed by the old keys only",
         {{2, files(v2.statement, {&a})}},
         1,
         {&b, &c},
         2,
         1,
         StatementCheck::OwnKeys,
         Refusal::SignatureOtherKey},
        {"changed after it was signed",
         {{2, StatementFiles{changed, v2.signatures}}},
         1,
         {&a},
         2,
         1,
         StatementCheck::PreviousKeys,
         Refusal::None},
        {"an older statement replayed",
         {{2, v2}, {3, third()}, {4, v2}},
         3,
         {&d},
         4,
         3,
         StatementCheck::Older,
         Refusal::None},
        {"the same statement again",
         {{2, v2}, {3, v2}},
         2,
         {&b, &c},
         3,
         2,
         StatementCheck::Older,
         Refusal::None},
        {"the same key twice toward a threshold of 2",
         {{2, files(v2.statement, {&a, &b, &b})}},
         1,
         {&a},
         2,
         1,
         StatementCheck::OwnKeys,
         Refusal::None},
        {"the same key twice signing the index",
         {{2, v2}},
         1,
         {&b, &b},
         2,
         2,
         StatementCheck::Accepted,
         Refusal::SignatureTooFew},
        {"an unknown key signing too",
         {{2, files(v2.statement, {&x, &a, &x, &b, &c})}},
         1,
         {&x, &c, &b},
         2,
         2,
         StatementCheck::Accepted,
         Refusal::None},
        {"an unknown key alone",
         {{2, files(v2.statement, {&x})}},
         1,
         {&x},
         2,
         1,
         StatementCheck::PreviousKeys,
         Refusal::SignatureOtherKey},
        {"a statement of 10 MB",
         {{2, StatementFiles{v2.statement + std::string(10 << 20, 'k'), v2.signatures}}},
         1,
         {&a},
         2,
         1,
         StatementCheck::Malformed,
         Refusal::None},
        {"a signature file that is none",
         {{2, StatementFiles{v2.statement, "<html>\n"}}},
         1,
         {&a},
         2,
         1,
         StatementCheck::Malformed,
         Refusal::None},
        {"a statement not published",
         {},
         1,
         {&b, &c},
         2,
         1,
         StatementCheck::Accepted,
         Refusal::SignatureOtherKey},
        {"a fresh mod folder walks the whole chain",
         {{2, v2}, {3, third()}},
         1,
         {&d},
         3,
         3,
         StatementCheck::Accepted,
         Refusal::None},
        {"version 3 accepted, an index signed by a version-1 key",
         {{2, v2}, {3, third()}},
         3,
         {&a},
         1,
         3,
         StatementCheck::Accepted,
         Refusal::SignatureOtherKey},
        {"version 2 accepted, its keys still count under version 1's name",
         {{2, v2}},
         2,
         {&b, &c},
         1,
         2,
         StatementCheck::Accepted,
         Refusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The version accepted before, as the walk of an earlier start took it.
        const KeysVersion from = followKeys(v1, c.from, 32, fetchFrom(c.published)).reached;
        ASSERT_EQ(from.version, c.from);

        std::vector<std::uint64_t> asked;
        const ChainWalk walk = followKeys(from, c.named, 32, fetchFrom(c.published, &asked));
        EXPECT_EQ(walk.reached.version, c.reached);
        const bool missing = c.name == std::string("a statement not published");
        EXPECT_EQ(walk.refused, c.refused != StatementCheck::Accepted || missing);
        EXPECT_EQ(walk.missing, missing);
        if (walk.refused) {
            EXPECT_EQ(walk.refusedVersion, c.reached + 1);
            if (!missing) {
                EXPECT_EQ(walk.verdict.check, c.refused);
            }
        }
        // Nothing is fetched when the index names no newer version.
        EXPECT_EQ(asked.size(), c.named > c.from ? walk.fetched : 0u);

        const std::string signatures = signedBy(kIndex, c.indexSigners, c.named);
        KeysFacts facts;
        EXPECT_EQ(checkSignedBy(walk.reached, *parseSignatures(signatures), kIndex, facts),
                  c.index);
        EXPECT_EQ(facts.version, c.reached);
    }
}

// What each refused statement says it is, for the texts that name both versions.
TEST_F(KeysChainTest, ARefusedStatementTellsItsVersion) {
    const KeysVersion v2 = *parseStatement(rotation().statement);
    const StatementFiles v4 = files(statementOf(4, {&d}, 1), {&b, &c, &d});
    StatementVerdict verdict = checkStatement(v2, v4.statement, v4.signatures);
    EXPECT_EQ(verdict.check, StatementCheck::Skipped);
    EXPECT_EQ(verdict.version, 4u);
    verdict = checkStatement(v2, rotation().statement, rotation().signatures);
    EXPECT_EQ(verdict.check, StatementCheck::Older);
    EXPECT_EQ(verdict.version, 2u);
    verdict = checkStatement(v2, "QUELLWIND_KEYS 1\n", rotation().signatures);
    EXPECT_EQ(verdict.check, StatementCheck::Malformed);
    EXPECT_EQ(verdict.version, 0u);
}

// A key listed by both versions signs once and counts for both.
TEST_F(KeysChainTest, AKeyOfBothVersionsCountsForEach) {
    const StatementFiles v2 = files(statementOf(2, {&a, &b}, 1), {&a});
    const StatementVerdict verdict = checkStatement(v1, v2.statement, v2.signatures);
    EXPECT_EQ(verdict.check, StatementCheck::Accepted);
    EXPECT_EQ(verdict.keys.set.keys.size(), 2u);
}

// 100 versions, each rotating to a new key: 32 statements per walk, each walk going on
// from where the one before stopped, until the fourth reaches the end.
TEST_F(KeysChainTest, AChainOf100VersionsTakes32PerStart) {
    std::vector<MinisignSecretKey> keys = {a};
    Published published;
    for (std::uint64_t version = 2; version <= 100; ++version) {
        keys.push_back(generateSecretKey());
        published[version] =
            files(statementOf(version, {&keys.back()}, 1), {&keys[keys.size() - 2], &keys.back()});
    }
    KeysVersion accepted = v1;
    std::vector<std::uint64_t> reached;
    for (int start = 0; start < 5 && accepted.version < 100; ++start) {
        std::vector<std::uint64_t> asked;
        const ChainWalk walk =
            followKeys(accepted, 100, kMostStatementsPerStart, fetchFrom(published, &asked));
        EXPECT_FALSE(walk.refused);
        EXPECT_LE(asked.size(), kMostStatementsPerStart);
        EXPECT_EQ(asked.front(), accepted.version + 1);
        accepted = walk.reached;
        reached.push_back(accepted.version);
    }
    EXPECT_EQ(reached, (std::vector<std::uint64_t>{33, 65, 97, 100}));
    const std::string signatures = signedBy(kIndex, {&keys.back()}, 100);
    KeysFacts facts;
    EXPECT_EQ(checkSignedBy(accepted, *parseSignatures(signatures), kIndex, facts), Refusal::None);
    // Every key before the last was retired on the way.
    EXPECT_EQ(
        checkSignedBy(accepted, *parseSignatures(signedBy(kIndex, {&keys[98]}, 99)), kIndex, facts),
        Refusal::SignatureOtherKey);
}

}  // namespace
}  // namespace qw
