// Whole passes whose index and signature the cache keeps, through the real downloader
// and HTTP client against a loopback server that honours validators: a start with
// nothing changed receives no body, and kept bytes are checked exactly as fresh ones.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/UpdatePass.h"
#include "app/UpdateServices.h"
#include "base/Encoding.h"
#include "base/OwnNames.h"
#include "cache/DownloadCache.h"
#include "dialog/DialogDownloader.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Sha256.h"
#include "tests/app/PassHarness.h"
#include "tests/dialog/RecordingView.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"
#include "verify/MinisignSigner.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

using test::LoopbackServer;
using test::Route;

// Gives the digest in the text form that the manifest's sha256 lines carry.
std::string hexSha256(const std::string& data) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(data.data(), data.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

// installed() spells out the same 20000 letters again, so the two must change together.
const std::string kMaps = test::buildZip({test::zipItem("maps/one.map", std::string(20000, 'm'))});
const std::string kReadme = "read me\n";

// Each case sets the routes with serve(), runs pass(), then reads body() for what that one pass
// received. The members are public because the case table's lambdas change them from outside the
// class.
class CachedIndex : public ::testing::Test {
  public:  // the cases below change what a first start left
    // These two routes stay the same through every test; the tests vary the index and its
    // signature. The quotes belong to the ETag values and come back in If-None-Match.
    void SetUp() override {
        Route readme;
        readme.body = kReadme;
        readme.etag = "\"r\"";
        server.set("/readme.txt", readme);
        Route maps;
        maps.body = kMaps;
        maps.etag = "\"m\"";
        server.set("/maps.zip", maps);
    }

    // The index of release `release` with its manifest; `signedBy` signs it.
    std::string indexOf(int release) const {
        // A record is three lines: URL, local name and size. An empty line separates the records
        // from the manifest. Releases 1 to 4 give indexes of equal length, since only that one
        // digit differs, and so a size check cannot tell them apart.
        return "QUELLWIND_HEADER\n" + server.url("/readme.txt") + "\nreadme.txt\n" +
               std::to_string(kReadme.size()) + "\n" + server.url("/maps.zip") + "\nmaps.zip\n" +
               std::to_string(kMaps.size()) + "\n\nQUELLWIND_MANIFEST 1\nrelease " +
               std::to_string(release) + "\nexpires 2099-01-01T00:00:00Z\nsha256 " +
               hexSha256(kReadme) + " readme.txt\nsha256 " + hexSha256(kMaps) + " maps.zip\n";
    }
    // Serves `index` under ETag `tag`, and with a key its signature under ETag
    // `signatureTag`.
    void serve(const std::string& index, const std::string& tag, const std::string& signatureTag) {
        // The same Route is filled twice, first for the index and then for its signature. The
        // signature covers exactly the bytes served as the index. sign() has to run before this,
        // or the method returns with no signature route set.
        Route route;
        route.body = index;
        route.etag = tag;
        server.set("/index.idx", route);
        if (services.publicKey.empty()) return;
        route.body = signMessage(key, index, SignatureAlgorithm::Prehashed, "t");
        route.etag = signatureTag;
        server.set("/index.idx.minisig", route);
    }
    // Signs nothing itself: it hands the pass the public half of `key`, which also makes serve()
    // publish signatures from then on.
    void sign() { services.publicKey = publicKeyLine(publicKeyOf(key)); }
    // A first start in a fresh mod folder, with a cache that knows nothing yet.
    void freshFolder() {
        // Destroys the old folder before the new one is made. A plain assignment would construct
        // the new folder first and destroy the old one afterwards.
        mod.reset();
        mod = std::make_unique<test::ScratchFolder>(true);
        cache = std::make_unique<DownloadCache>(systemFileSystem());
        // The services hold a raw pointer, and the assignment above has just destroyed the cache
        // it pointed to. The server's routes and the public key are left as they were.
        services.cache = cache.get();
        errors.clear();
    }

    int pass() {
        // The server's counter runs on through the whole test, so its value is noted here for
        // body() to subtract.
        bodyBefore = server.bodyBytesSent();
        return runUpdatePass(services, server.url("/index.idx"));
    }
    std::uint64_t body() const { return server.bodyBytesSent() - bodyBefore; }
    std::string copyOf(const char* name) const {
        // A copy is looked up by its name together with the URL it came from. The text "(none)"
        // stands for a missing copy, so that it differs from an empty one.
        const std::optional<KeptFile> copy =
            cache->indexCopy(name, server.url("/") + std::string(name));
        return copy ? test::readFile(copy->dataPath) : std::string("(none)");
    }
    bool installed() const {
        return test::readFile("readme.txt") == kReadme &&
               test::readFile("maps/one.map") == std::string(20000, 'm');
    }

    // The order of the members matters: the downloader takes *http, and the services take the
    // prompt, the downloader and the cache, so each must be declared after what it uses.
    LoopbackServer server;
    std::unique_ptr<HttpClient> http = createHttpClient();
    DialogDownloader downloader{[] { return std::make_unique<test::RecordingView>(); }, *http,
                                systemFileSystem()};
    test::ScriptedPrompt prompt;
    std::unique_ptr<test::ScratchFolder> mod = std::make_unique<test::ScratchFolder>(true);
    std::unique_ptr<DownloadCache> cache = std::make_unique<DownloadCache>(systemFileSystem());
    std::vector<std::string> errors;
    UpdateServices services{systemFileSystem(),
                            prompt,
                            downloader,
                            nullptr,
                            [this](const std::string& text) { errors.push_back(text); },
                            "",
                            cache.get()};
    MinisignSecretKey key = generateSecretKey();
    std::uint64_t bodyBefore = 0;
};

TEST_F(CachedIndex, ASecondStartWithNothingChangedReceivesNoBody) {
    // The unsigned round has to come first, because nothing takes the public key away again once
    // sign() has set it.
    for (bool withKey : {false, true}) {
        SCOPED_TRACE(withKey ? "signed" : "unsigned");
        freshFolder();
        if (withKey) sign();
        const std::string index = indexOf(1);
        serve(index, "\"i1\"", "\"s1\"");
        ASSERT_EQ(pass(), kPassCompleted);
        EXPECT_TRUE(installed());
        ASSERT_EQ(pass(), kPassCompleted);
        // Zero covers the whole pass: index, signature, archive and readme.txt.
        EXPECT_EQ(body(), 0u);
        // This is the ETag of maps.zip, so the last request was the archive's, made with the
        // validator of its kept copy.
        EXPECT_EQ(server.lastRequestHeader("If-None-Match"), "\"m\"");
        EXPECT_TRUE(installed());
        EXPECT_TRUE(errors.empty());
        // Gone from the mod folder as always; kept, and kept through the prune.
        EXPECT_FALSE(test::fileExists(kIndexFileName));
        EXPECT_FALSE(test::fileExists(kSignatureFileName));
        EXPECT_TRUE(copyOf(kIndexFileName) == index);
        EXPECT_EQ(copyOf(kSignatureFileName) != "(none)", withKey);
        // Each kept item takes two files: the index and the archive make four, and the signature
        // brings them to six.
        EXPECT_EQ(test::listFiles(kCacheFolder).size(), withKey ? 6u : 4u);
        if (withKey) {
            EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), 1u);
        }
    }
}

TEST_F(CachedIndex, AChangedIndexComesWholeAndReplacesItsCopy) {
    sign();
    serve(indexOf(1), "\"i1\"", "\"s1\"");
    ASSERT_EQ(pass(), kPassCompleted);
    const std::string second = indexOf(2);
    serve(second, "\"i2\"", "\"s2\"");
    ASSERT_EQ(pass(), kPassCompleted);
    // The second pass pays for the new index and its new signature; the archive and readme.txt,
    // unchanged between the releases, add nothing.
    EXPECT_EQ(body(), second.size() + copyOf(kSignatureFileName).size());
    EXPECT_TRUE(copyOf(kIndexFileName) == second);
    EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), 2u);
}

// Each case changes something between a first start and a second, whose index the
// server still calls unchanged unless the case says otherwise.
TEST_F(CachedIndex, KeptBytesAreCheckedAsFreshOnesAndNeverTrusted) {
    // Release 3 leaves room above it: the first case raises the floor to 4, and the later ones
    // publish release 4 as the newer index.
    const std::string first = indexOf(3);
    struct Case {
        const char* name;
        std::function<void(CachedIndex&)> change;
        int status;
        std::size_t errors;
        bool refetched;  // the index came from the server again, not from its copy
    };
    const Case cases[] = {
        {"the release floor rose since",
         [](CachedIndex&) { saveAcceptedRelease(systemFileSystem(), 4); }, kIndexUnavailable, 1,
         false},
        {"the copy changed on disk, same size",
         [](CachedIndex& t) {
             const std::string path =
                 t.cache->indexCopy(kIndexFileName, t.server.url("/index.idx"))->dataPath;
             std::string bytes = test::readFile(path);
             // Flips the lowest bit of the byte before the final newline: the "p" of the closing
             // "maps.zip" becomes "q". The length stays the same, so the change shows only when
             // the content is checked.
             bytes[bytes.size() - 2] ^= 1;
             test::writeFile(path, bytes);
         },
         kPassCompleted, 0, true},
        {"the copy lost bytes",
         [](CachedIndex& t) {
             const std::string path =
                 t.cache->indexCopy(kIndexFileName, t.server.url("/index.idx"))->dataPath;
             // Cuts off the first ten bytes, "QUELLWIND_", so the copy now begins with "HEADER"
             // and is shorter than what was kept.
             test::writeFile(path, test::readFile(path).substr(10));
         },
         kPassCompleted, 0, true},
        {"a new index and signature, the index under its old tag",
         [](CachedIndex& t) { t.serve(t.indexOf(4), "\"i1\"", "\"s4\""); }, kPassCompleted, 0,
         true},
        {"a new index whose old signature the server calls unchanged",
         [&](CachedIndex& t) {
             const std::string signature = t.copyOf(kSignatureFileName);
             // Publishes release 4, then puts the old signature back over the fresh one. The index
             // arrives whole, but the kept signature and the served one both belong to release 3,
             // so fetching again cannot help and the pass must refuse the index.
             t.serve(t.indexOf(4), "\"i4\"", "\"s1\"");
             Route old;
             old.body = signature;
             old.etag = "\"s1\"";
             t.server.set("/index.idx.minisig", old);
         },
         kIndexUnavailable, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own folder and cache: otherwise the floor of 4 saved by the first
        // case could still stand against release 3 in the next.
        freshFolder();
        sign();
        serve(first, "\"i1\"", "\"s1\"");
        ASSERT_EQ(pass(), kPassCompleted);
        c.change(*this);
        EXPECT_EQ(pass(), c.status);
        // The list was last cleared in freshFolder(), so this counts the messages of both passes.
        EXPECT_EQ(errors.size(), c.errors);
        // The comparison is "at least" because a fetched index may come with its signature, and
        // the index of release 4 is exactly as long as that of release 3.
        EXPECT_EQ(body() >= first.size(), c.refetched);
        EXPECT_FALSE(test::fileExists(kIndexFileName));
        EXPECT_FALSE(test::fileExists(kSignatureFileName));
        if (c.status == kPassCompleted) {
            EXPECT_TRUE(installed());
        }
    }
}

TEST_F(CachedIndex, AKeptSignatureBeyondTheCapIsNotOffered) {
    sign();
    serve(indexOf(1), "\"i1\"", "\"s1\"");
    ASSERT_EQ(pass(), kPassCompleted);
    // A copy under the current tag, 64 KiB and one byte long: offered, the server
    // would call it current.
    test::writeFile(kSignatureFileName, std::string(64 * 1024 + 1, 's'));
    // The tag equals the one the server holds for the signature, so a request offering it would be
    // answered without a body and the oversized copy would stay in use.
    Validators validators;
    validators.etag = "\"s1\"";
    ASSERT_TRUE(cache->keepIndex(kSignatureFileName, server.url("/index.idx.minisig"), validators));
    ASSERT_EQ(pass(), kPassCompleted);
    EXPECT_TRUE(errors.empty());
    // Read after the pass, so this is the copy that replaced the oversized one. Its size also
    // serves below as the count of body bytes expected.
    const std::string signature = copyOf(kSignatureFileName);
    EXPECT_LT(signature.size(), 1024u);
    EXPECT_EQ(body(), signature.size());  // the index and the archive: 304
}

}  // namespace
}  // namespace qw
