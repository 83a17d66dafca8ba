// Whole passes of a signed build whose keys change: the statements come from the
// index's folder on a loopback server through the real downloader and HTTP client, the
// signatures are real minisign signatures, and the record lands in the mod folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/UpdatePass.h"
#include "app/UpdateServices.h"
#include "base/Encoding.h"
#include "cache/DownloadCache.h"
#include "dialog/DialogDownloader.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Sha256.h"
#include "tests/app/PassHarness.h"
#include "tests/dialog/RecordingView.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "tests/verify/Chains.h"
#include "verify/KeysRecord.h"

namespace qw {
namespace {

using test::LoopbackServer;
using test::Route;
using test::signedBy;
using test::statementOf;

// A refusal message is built as kRefused, the reason, then kUnchanged, and compared whole, so a
// change of wording in the pass fails these tests. The message for a chain not yet followed to its
// end has an opening of its own and shares only kUnchanged.
const std::string kRefused = "The update was refused: ";
const std::string kUnchanged = " No files were changed.";

std::string hexSha256(const std::string& data) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(data.data(), data.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

class KeysPass : public ::testing::Test {
  public:
    // The build trusts a alone at first; a test that needs other built-in keys overwrites this
    // before its first pass.
    void SetUp() override { services.publicKey = publicKeyLine(publicKeyOf(a)); }

    // Release `release` of readme.txt, its index signed by `signers` naming keys
    // version `named`.
    void serveRelease(int release, const test::Signers& signers, std::uint64_t named) {
        // The text carries the release number so that installed() can tell one release from
        // another. The member holds what is served last, even when the pass refuses it.
        readme = "readme of release " + std::to_string(release) + "\n";
        // One entry of URL, name and size, a blank line, then the manifest with the hash of the
        // same bytes. The far expiry date keeps the clock out of these tests.
        const std::string index = "QUELLWIND_HEADER\n" + server.url("/readme.txt") +
                                  "\nreadme.txt\n" + std::to_string(readme.size()) +
                                  "\n\nQUELLWIND_MANIFEST 1\nrelease " + std::to_string(release) +
                                  "\nexpires 2099-01-01T00:00:00Z\nsha256 " + hexSha256(readme) +
                                  " readme.txt\n";
        server.set("/readme.txt", Route{readme});
        server.set("/index.idx", Route{index});
        // The signature is made over the exact text served above, so a refusal comes from the keys
        // or their statements and not from a mismatched index.
        server.set("/index.idx.minisig", Route{signedBy(index, signers, named)});
    }
    // Version `version` of the keys: `statement` with its signatures by `signers`.
    void publish(std::uint64_t version, const std::string& statement,
                 const test::Signers& signers) {
        // The path takes its number from `version` while the content is whatever `statement` says.
        // The two may differ, which is how a skipped or replayed version is served.
        server.set("/keys-" + std::to_string(version) + ".qwkeys", Route{statement});
        server.set("/keys-" + std::to_string(version) + ".qwkeys.minisig",
                   Route{signedBy(statement, signers)});
    }

    int pass() {
        errors.clear();
        // The server's list of requests grows over the passes of a test, so only what comes after
        // this point belongs to this pass.
        const std::size_t before = server.requests().size();
        const int status = runUpdatePass(services, server.url("/index.idx"));
        const std::vector<std::string> all = server.requests();
        statementsFetched = 0;
        // A statement and its signature both start with "/keys-"; leaving out the .minisig paths
        // counts each fetched statement once.
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].rfind("/keys-", 0) == 0 && all[i].find(".minisig") == std::string::npos)
                ++statementsFetched;
        return status;
    }
    std::uint64_t acceptedVersion() {
        // Reads the record back through the program's own loader, with the build's keys as its
        // base. services.publicKey must therefore hold a list that parses, as the result is
        // dereferenced directly. Zero means the loader gave no keys.
        const auto keys = loadAcceptedKeys(
            systemFileSystem(), *parseKeyList(services.publicKey, services.keyThreshold));
        return keys ? keys->version : 0;
    }
    bool installed() const { return test::readFile("readme.txt") == readme; }
    // The mod folder holds what a refused start found, and no statement is left.
    void expectUnchanged(const std::string& before) const {
        // `before` is passed in because the member readme already holds the release that was just
        // refused.
        EXPECT_EQ(test::readFile("readme.txt"), before);
        EXPECT_FALSE(test::fileExists(".quellwind/statement"));
        EXPECT_FALSE(test::fileExists(".quellwind/statement.minisig"));
        EXPECT_FALSE(test::fileExists("index.idx"));
    }

    // Key a is the build's own, b, c and d appear in later versions, and x is listed in no
    // statement, so its signatures must never count.
    const MinisignSecretKey a = generateSecretKey(), b = generateSecretKey(),
                            c = generateSecretKey(), d = generateSecretKey(),
                            x = generateSecretKey();
    LoopbackServer server;
    // Declared above the downloader, whose initializer dereferences it.
    std::unique_ptr<HttpClient> http = createHttpClient();
    DialogDownloader downloader{[] { return std::make_unique<test::RecordingView>(); }, *http,
                                systemFileSystem()};
    test::ScriptedPrompt prompt;
    // Entered as the current folder, which is why the tests use relative names such as
    // ".quellwind/keys".
    test::ScratchFolder mod{true};
    DownloadCache cache{systemFileSystem()};
    std::vector<std::string> errors;
    // Declared after the prompt, downloader, cache and error list, since it refers to them; moving
    // it above them would take references to members not yet constructed.
    UpdateServices services{systemFileSystem(),
                            prompt,
                            downloader,
                            nullptr,
                            [this](const std::string& text) { errors.push_back(text); },
                            "",
                            &cache};
    std::string readme;
    std::size_t statementsFetched = 0;
};

TEST_F(KeysPass, ARotationIsFollowedOnceAndTheOldKeyRetired) {
    // A rotation needs both sides: a signs for version 1, which hands over, and b signs as the one
    // key version 2 requires.
    publish(2, statementOf(2, {&b}, 1), {&a, &b});
    // Signed by b alone, which the build does not know, so the pass can accept this index only
    // after following version 2.
    serveRelease(1, {&b}, 2);
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_TRUE(installed());
    EXPECT_EQ(statementsFetched, 1u);
    EXPECT_EQ(acceptedVersion(), 2u);

    // Nothing changed: no statement is asked for again.
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_EQ(statementsFetched, 0u);

    // The old key signs a later release, under either name: refused, nothing changes.
    for (std::uint64_t named : {1, 2}) {
        SCOPED_TRACE(named);
        // Naming version 1 must not bring a back: once version 2 is accepted, its list decides
        // whichever version the signature names.
        serveRelease(2, {&a}, named);
        EXPECT_EQ(pass(), kIndexUnavailable);
        EXPECT_EQ(errors, std::vector<std::string>{
                              kRefused +
                              "it was signed with a key that version 2 of the mod's keys does "
                              "not list, a retired key or one this program does not trust." +
                              kUnchanged});
        // Release 1 was installed above, so its text is what has to survive the refusal of release
        // 2.
        expectUnchanged("readme of release 1\n");
        EXPECT_EQ(acceptedVersion(), 2u);
    }
    // Signed by the new key, it is taken.
    serveRelease(2, {&b}, 2);
    EXPECT_EQ(pass(), kPassCompleted);
    EXPECT_TRUE(installed());
}

TEST_F(KeysPass, RefusedStatementsChangeNothing) {
    // Both b and c must sign for version 2 itself, and a for version 1. A valid publication thus
    // carries all three signatures, and the cases below depart from that.
    const std::string v2 = statementOf(2, {&b, &c}, 2);
    struct Case {
        const char* name;
        std::function<void(KeysPass&)> publish;
        std::uint64_t named;
        std::string message;
    };
    // Each case prepares the server, gives the version the index names and the reason expected
    // between kRefused and kUnchanged.
    const Case cases[] = {
        {"not published", [](KeysPass&) {}, 2,
         "version 2 of the mod's keys could not be downloaded."},
        {"a skipped version",
         [&](KeysPass& t) {
             // The file for version 2 holds a statement numbered 3. It is signed by all three
             // keys, so the number is the only thing wrong with it.
             t.publish(2, statementOf(3, {&b, &c}, 2), {&a, &b, &c});
         },
         3,
         "the server offers version 3 of the mod's keys in place of version 2, skipping a "
         "version."},
        {"signed by the new keys only",
         [&](KeysPass& t) {
             // b and c meet the new threshold of 2, but without a nothing from version 1 vouches
             // for them.
             t.publish(2, v2, {&b, &c});
         },
         2,
         "version 2 of the mod's keys is not signed by enough keys of version 1, so it may not "
         "come from the mod's makers."},
        {"signed by the old keys only", [&](KeysPass& t) { t.publish(2, v2, {&a}); }, 2,
         "version 2 of the mod's keys is not signed by enough of its own keys."},
        {"the same key twice toward a threshold of 2",
         [&](KeysPass& t) {
             // b counts once however often it signs: a satisfies version 1, but version 2 gets 1
             // of the 2 keys it needs.
             t.publish(2, v2, {&a, &b, &b});
         },
         2, "version 2 of the mod's keys is not signed by enough of its own keys."},
        {"an unknown key in place of the old one",
         [&](KeysPass& t) {
             // The new threshold is met by b and c; x adds nothing for version 1, so the message
             // is the same as without any old key.
             t.publish(2, v2, {&x, &b, &c});
         },
         2,
         "version 2 of the mod's keys is not signed by enough keys of version 1, so it may not "
         "come from the mod's makers."},
        {"a statement of 10 MB",
         [&](KeysPass& t) {
             t.publish(2, v2, {&a, &b, &c});
             // Replaces only the statement, after publish() has set a good signature for v2. 10 <<
             // 20 is 10,485,760 bytes of padding, and the expected reason is a failed download,
             // not a bad signature.
             t.server.set("/keys-2.qwkeys", Route{v2 + std::string(10 << 20, '#')});
         },
         2, "version 2 of the mod's keys could not be downloaded."},
        {"a damaged signature file",
         [&](KeysPass& t) {
             t.publish(2, v2, {&a, &b, &c});
             // The statement stays good; only its signature file is replaced by a web page.
             t.server.set("/keys-2.qwkeys.minisig", Route{"<html>gone</html>\n"});
         },
         2, "version 2 of the mod's keys is damaged."},
        {"an older statement replayed",
         [&](KeysPass& t) {
             t.publish(2, v2, {&a, &b, &c});
             // Records version 3 as already accepted, on the base of the build's own key a. The
             // pass then asks for version 4 and is handed version 2, which must not take it back.
             // A failed assertion here leaves only the lambda, and the loop goes on with the case.
             ASSERT_TRUE(saveAcceptedKeys(systemFileSystem(), test::keySetOf({&t.a}, 1),
                                          *parseStatement(statementOf(3, {&t.d}, 1))));
             t.publish(4, v2, {&a, &b, &c});
         },
         4,
         "the server offers version 2 of the mod's keys in place of version 4, and version 3 "
         "is already accepted here."},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        // Routes and the record of accepted keys would otherwise carry over from the case before.
        // This must come before the case's own setup, which fills both again.
        server.clear();
        std::filesystem::remove_all(".quellwind");
        test::writeFile("readme.txt", "old readme\n");
        one.publish(*this);
        // Read after the case's setup, because the replay case plants version 3 there and that is
        // the value that must remain.
        const std::uint64_t before = acceptedVersion();
        serveRelease(5, {&b, &c}, one.named);
        EXPECT_EQ(pass(), kIndexUnavailable);
        EXPECT_EQ(errors, std::vector<std::string>{kRefused + one.message + kUnchanged});
        expectUnchanged("old readme\n");
        EXPECT_EQ(acceptedVersion(), before);
    }
}

TEST_F(KeysPass, AThresholdOfTwoDistinctKeys) {
    // Two keys on one line, separated by a blank, replace the single key from SetUp. They are
    // version 1, so no statement has to be published.
    services.publicKey = publicKeyLine(publicKeyOf(a)) + " " + publicKeyLine(publicKeyOf(b));
    services.keyThreshold = 2;
    // One text fits all three refusals, since each has exactly one valid signer: a alone, a
    // counted once for two signatures, and b beside the unknown x.
    const std::string tooFew = kRefused +
                               "it is signed by 1 of the mod's keys, and 2 must sign it (keys "
                               "version 1)." +
                               kUnchanged;
    // The last case has a stranger between two listed keys: x is passed over, b and a make 2, and
    // the order does not matter.
    const std::pair<test::Signers, bool> cases[] = {
        {{&a}, false}, {{&a, &a}, false}, {{&x, &b}, false}, {{&a, &b}, true}, {{&b, &x, &a}, true},
    };
    for (const auto& [signers, taken] : cases) {
        // Put back each time, since the fourth case installs release 7 and the fifth must be seen
        // to install it again.
        test::writeFile("readme.txt", "old readme\n");
        serveRelease(7, signers, 1);
        EXPECT_EQ(pass(), taken ? kPassCompleted : kIndexUnavailable);
        EXPECT_EQ(errors, taken ? std::vector<std::string>() : std::vector<std::string>{tooFew});
        EXPECT_EQ(installed(), taken);
    }
}

// 100 versions, each a new key: each start follows 32 statements and records how far
// it came; the fourth reaches the index's version and installs.
TEST_F(KeysPass, AChainOf100VersionsGoesOnAtEachStart) {
    // The key of version v is keys[v - 1]: a is keys[0], and version 100 has keys[99].
    std::vector<MinisignSecretKey> keys = {a};
    for (std::uint64_t version = 2; version <= 100; ++version) {
        keys.push_back(generateSecretKey());
        // Signed by the key before it and its own: for version 2 the vector holds 2 keys, so these
        // are keys[0] and keys[1]. The pointers last only until the next push_back, so the signing
        // has to happen within this turn of the loop.
        publish(version, statementOf(version, {&keys.back()}, 1),
                {&keys[keys.size() - 2], &keys.back()});
    }
    serveRelease(3, {&keys.back()}, 100);
    test::writeFile("readme.txt", "old readme\n");
    // From version 1, 32 statements lead to 33, then 65, then 97.
    for (std::uint64_t reached : {33, 65, 97}) {
        SCOPED_TRACE(reached);
        EXPECT_EQ(pass(), kIndexUnavailable);
        EXPECT_EQ(statementsFetched, 32u);
        EXPECT_EQ(errors, std::vector<std::string>{
                              "The update was refused for now: it is signed with version 100 of "
                              "the mod's keys, and this program has followed them to version " +
                              std::to_string(reached) + " so far. Start Quellwind again to go on." +
                              kUnchanged});
        // The progress is recorded although the pass refuses; without that, each start would begin
        // at version 2 again and never reach 100.
        EXPECT_EQ(acceptedVersion(), reached);
        expectUnchanged("old readme\n");
    }
    EXPECT_EQ(pass(), kPassCompleted);
    // Versions 98, 99 and 100 are all that is left after 97.
    EXPECT_EQ(statementsFetched, 3u);
    EXPECT_TRUE(installed());
    EXPECT_EQ(acceptedVersion(), 100u);
}

TEST_F(KeysPass, AKeysRecordThatCannotBeReadRefusesAndNamesItsFile) {
    test::writeFile("readme.txt", "old readme\n");
    std::filesystem::create_directories(".quellwind");
    // The record breaks off in the middle of a line. The index served next is signed by the
    // build's own key under version 1, so the record is the only cause for refusal.
    test::writeFile(".quellwind/keys", "QUELLWIND_KEYS_STATE 1\nroot");
    serveRelease(4, {&a}, 1);
    EXPECT_EQ(pass(), kIndexUnavailable);
    std::string path = systemFileSystem().currentFolder() + "/.quellwind/keys";
    // The message shows the path with the system's separator. Both kinds of slash are replaced
    // because the path joined above may mix them.
    std::replace(path.begin(), path.end(), '/', systemFileSystem().separator());
    std::replace(path.begin(), path.end(), '\\', systemFileSystem().separator());
    EXPECT_EQ(errors, std::vector<std::string>{
                          kRefused + path +
                          ", the record of the mod's keys accepted here, cannot be read. Delete "
                          "that file to accept updates again." +
                          kUnchanged});
    expectUnchanged("old readme\n");
    // Deleted as the message says, the build's own keys hold again.
    std::filesystem::remove(".quellwind/keys");
    // The same index is still being served, so removing the record is all that turns the refusal
    // into an install.
    EXPECT_EQ(pass(), kPassCompleted);
    EXPECT_TRUE(installed());
}

}  // namespace
}  // namespace qw
