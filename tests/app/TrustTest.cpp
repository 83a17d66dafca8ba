// Whole passes over signed and manifest-bearing indexes: what a build with a key
// refuses, how hashes decide what is out of date and what is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/Encoding.h"
#include "platform/Sha256.h"
#include "tests/app/PassHarness.h"
#include "verify/MinisignSigner.h"
#include "verify/ReleaseState.h"

namespace qw {
namespace {

using test::PassHarness;
using test::writeFile;

// The signature is looked for beside the index, at the index's URL plus this suffix. The download
// lists checked below depend on that exact address.
const std::string kSignatureUrl = std::string(test::kTestIndexUrl) + ".minisig";
const std::string kAUrl = "http://127.0.0.1/files/a.txt";
const std::string kBUrl = "http://127.0.0.1/files/b.txt";

// Gives the hash as hex text, the form in which the manifest's sha256 lines carry it.
std::string hexSha256(const std::string& bytes) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(bytes.data(), bytes.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

// Far off, so that the indexes of these tests stay fresh.
const std::string kFresh = "expires 2099-01-01T00:00:00Z\n";

// An index of a.txt and b.txt with its manifest; `extra` lines go after the release.
std::string indexWith(const std::string& a, const std::string& b, const std::string& release,
                      const std::string& extra = kFresh) {
    // For "new a", "new bb" and release "7" the index part lists sizes 5 and 6, then a blank line
    // parts it from the manifest. That is the only blank line, and tests cut the text there to get
    // an index without a manifest. The release is passed as text so that a test can also put in
    // something that is no number.
    return "QUELLWIND_HEADER\n" + kAUrl + "\na.txt\n" + std::to_string(a.size()) + "\n" + kBUrl +
           "\nb.txt\n" + std::to_string(b.size()) + "\n\nQUELLWIND_MANIFEST 1\nrelease " + release +
           "\n" + extra + "sha256 " + hexSha256(a) + " a.txt\nsha256 " + hexSha256(b) + " b.txt\n";
}

// Serves `index` and its signature by `key`, and makes the pass ask for that key.
void serveSigned(PassHarness& pass, const MinisignSecretKey& key, const std::string& index,
                 SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed) {
    // The public key is derived from the signing key, so the pass and the signature agree by
    // default. The signature covers exactly the bytes of `index`: a test that serves another index
    // or signature afterwards replaces one answer and leaves the other as it was.
    pass.services.publicKey = publicKeyLine(publicKeyOf(key));
    pass.downloader.serve(test::kTestIndexUrl, index);
    pass.downloader.serve(kSignatureUrl, signMessage(key, index, algorithm, "t"));
}

// The requested URLs in the order of the calls, without the local names. Comparing the whole list
// also shows what was not fetched.
std::vector<std::string> urls(const PassHarness& pass) {
    std::vector<std::string> out;
    for (const auto& call : pass.downloader.calls) out.push_back(call.first);
    return out;
}

// GoogleTest builds a new fixture object for each test, so key and pass start afresh every time.
// Tests that loop over cases make a PassHarness inside the loop instead, to keep one case's files
// and downloads out of the next.
class TrustTest : public ::testing::Test {
  protected:
    MinisignSecretKey key = generateSecretKey();
    PassHarness pass;
};

TEST(TrustPassTest, ASignedReleaseInstallsAndLeavesNeitherIndexNorSignature) {
    const MinisignSecretKey key = generateSecretKey();
    for (SignatureAlgorithm algorithm :
         {SignatureAlgorithm::Prehashed, SignatureAlgorithm::Legacy}) {
        PassHarness pass;
        // "old a" and "new a" are both 5 bytes long, so the size alone would call this file
        // current. Its hash is what gets it replaced.
        writeFile(pass.folder.at("a.txt"), "old a");
        serveSigned(pass, key, indexWith("new a", "new bb", "7"), algorithm);
        pass.downloader.serve(kAUrl, "new a");
        pass.downloader.serve(kBUrl, "new bb");
        EXPECT_EQ(pass.run(), 0);
        EXPECT_TRUE(pass.errors.empty());
        EXPECT_EQ(urls(pass),
                  (std::vector<std::string>{test::kTestIndexUrl, kSignatureUrl, kAUrl, kBUrl}));
        // One flag for each download, in the order of the URLs above. The index and its signature
        // come before any manifest is known and are fetched without a check; the two files have a
        // listed hash and are fetched with one.
        EXPECT_EQ(pass.downloader.checked, (std::vector<bool>{false, false, true, true}));
        auto files = pass.files();
        EXPECT_EQ(files["a.txt"], "new a");
        EXPECT_EQ(files["b.txt"], "new bb");
        EXPECT_EQ(files.count("index.idx") + files.count("index.idx.minisig"), 0u);
        // Nothing was recorded before the pass, so the 7 shows that a successful signed pass
        // stores its release as the new floor.
        EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), 7u);
    }
}

// Each case spoils one thing and expects the same outcome: status 2, one message, two requests and
// an untouched folder.
TEST(TrustPassTest, RefusalsChangeNothing) {
    const MinisignSecretKey key = generateSecretKey();
    const MinisignSecretKey other = generateSecretKey();
    const std::string good = indexWith("new a", "new bb", "20");
    // The + 1 keeps the newline that ends the last size line and drops the blank line and the
    // manifest after it. The result is still a well-formed index of two files.
    const std::string noManifest = good.substr(0, good.find("\n\n") + 1);
    // `serve` sets up the server and, where needed, the build's channel. `message` leaves out the
    // closing sentence about unchanged files, which the check adds for every case.
    struct Case {
        const char* name;
        std::function<void(PassHarness&)> serve;
        std::uint64_t accepted;  // before the pass
        const char* message;
    };
    const Case cases[] = {
        {"no signature on the server",
         [&](PassHarness& p) {
             serveSigned(p, key, good);
             p.downloader.fail(kSignatureUrl);
         },
         0, "The update was refused: its signature could not be downloaded."},
        {"an index changed after signing",
         [&](PassHarness& p) {
             // The signature is made over the good index, then the index is replaced. "new bc" is
             // as long as "new bb", so the sizes agree and just the hash of b.txt differs.
             serveSigned(p, key, good);
             p.downloader.serve(test::kTestIndexUrl, indexWith("new a", "new bc", "20"));
         },
         0,
         "The update was refused: its signature does not match the update index, which may "
         "have been tampered with."},
        {"another key",
         [&](PassHarness& p) {
             // The second signature is a proper one for these very bytes, only made by the other
             // key, so the message has to speak of the key and not of a changed index.
             serveSigned(p, key, good);
             p.downloader.serve(kSignatureUrl,
                                signMessage(other, good, SignatureAlgorithm::Legacy, "t"));
         },
         0, "The update was refused: it was signed with a key this program does not trust."},
        {"a damaged signature file",
         [&](PassHarness& p) {
             // Only the first comment line is served; the signature that should follow it is not
             // there.
             serveSigned(p, key, good);
             p.downloader.serve(kSignatureUrl, "untrusted comment: x\n");
         },
         0, "The update was refused: its signature file is damaged."},
        {"no manifest", [&](PassHarness& p) { serveSigned(p, key, noManifest); }, 0,
         "The update was refused: its index has no list of file checksums."},
        {"an invalid manifest",
         [&](PassHarness& p) { serveSigned(p, key, indexWith("new a", "new bb", "twenty")); }, 0,
         "The update was refused: the list of file checksums in its index is damaged."},
        {"an older release", [&](PassHarness& p) { serveSigned(p, key, good); }, 21,
         "The update was refused: it is release 20, older than release 21 already installed "
         "here."},
        {"an expired index",
         [&](PassHarness& p) {
             // The last argument takes the place of kFresh, so the past date is the only expiry
             // line in the index.
             serveSigned(p, key,
                         indexWith("new a", "new bb", "20", "expires 2001-02-03T04:05:06Z\n"));
         },
         0,
         "The update was refused: its index expired on 2001-02-03 04:05:06 UTC. If your "
         "computer's date is right, ask the mod's makers to publish the update again."},
        {"an index without expiry",
         [&](PassHarness& p) { serveSigned(p, key, indexWith("new a", "new bb", "20", "")); }, 0,
         "The update was refused: its index has no expiry date, so an old copy of it could hide "
         "every later update. Ask the mod's makers to publish it again with an expiry date."},
        {"no channel for a build of one",
         [&](PassHarness& p) {
             // The good index has an expiry date but no channel line, so the channel is the only
             // thing it lacks for this build.
             p.services.channel = "beta";
             serveSigned(p, key, good);
         },
         0,
         "The update was refused: its index names no channel, and this program takes only "
         "updates of the channel \"beta\". Ask the mod's makers which program and update "
         "belong together."},
        {"another channel, of a higher release",
         [&](PassHarness& p) {
             // Release 30 is above the accepted 21 and the index is fresh, so neither check can be
             // the one that refuses. The channel alone decides, and a higher release does not make
             // up for it.
             p.services.channel = "beta";
             serveSigned(p, key, indexWith("new a", "new bb", "30", kFresh + "channel stable\n"));
         },
         21,
         "The update was refused: it is for the channel \"stable\", and this program takes "
         "only updates of the channel \"beta\". Ask the mod's makers which program and update "
         "belong together."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassHarness pass;
        writeFile(pass.folder.at("a.txt"), "old a");
        // Zero stands for a folder where no release was ever recorded, so no state file is written
        // for it.
        if (c.accepted) {
            ASSERT_TRUE(saveAcceptedRelease(systemFileSystem(), c.accepted));
        }
        c.serve(pass);
        // The files are served although they must not be requested. A pass that went on by mistake
        // would then install them and be noticed, not stop at a failed download.
        pass.downloader.serve(kAUrl, "new a");
        pass.downloader.serve(kBUrl, "new bb");
        EXPECT_EQ(pass.run(), 2);
        // The list ends with the signature, so the refusal came before any file was fetched.
        EXPECT_EQ(urls(pass), (std::vector<std::string>{test::kTestIndexUrl, kSignatureUrl}));
        ASSERT_EQ(pass.errors.size(), 1u);
        EXPECT_EQ(pass.errors[0], std::string(c.message) + " No files were changed.");
        auto files = pass.files();
        // Cases with an accepted release have this file from their own setup. It is taken out of
        // the comparison here and its content is checked through loadAcceptedRelease below; for
        // the other cases the erase does nothing.
        files.erase(".quellwind/state");
        EXPECT_EQ(files, (std::map<std::string, std::string>{{"a.txt", "old a"}}));
        // A refused release must not move the floor. With accepted 0 this also shows that a
        // missing state file reads as 0, unlike an unreadable one, which gives nullopt.
        EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), c.accepted);
    }
}

// The counterpart to the two channel refusals above: with the same "beta" build and a matching
// channel line the signed release goes in.
TEST(TrustPassTest, ABuildOfOneChannelTakesItsOwn) {
    const MinisignSecretKey key = generateSecretKey();
    PassHarness pass;
    pass.services.channel = "beta";
    serveSigned(pass, key, indexWith("new a", "new bb", "7", kFresh + "channel beta\n"));
    pass.downloader.serve(kAUrl, "new a");
    pass.downloader.serve(kBUrl, "new bb");
    EXPECT_EQ(pass.run(), 0);
    EXPECT_TRUE(pass.errors.empty());
    EXPECT_EQ(pass.files()["b.txt"], "new bb");
}

// Without a key a channel still keeps another channel's index out (a wrong URL, a
// server mixed up), though nothing else is asked of the manifest.
TEST(TrustPassTest, AnUnsignedBuildOfOneChannelRefusesOthers) {
    // The channel line replaces kFresh, so this index has no expiry date. The unsigned pass takes
    // it all the same, where a signed one would refuse.
    const std::string good = indexWith("new a", "new bb", "7", "channel beta\n");
    const std::pair<const char*, std::string> cases[] = {
        {"the channel", good},
        {"another channel", indexWith("new a", "new bb", "7", "channel stable\n")},
        {"no channel", indexWith("new a", "new bb", "7", "")},
        {"no manifest", good.substr(0, good.find("\n\n") + 1)},
    };
    for (const auto& [name, index] : cases) {
        SCOPED_TRACE(name);
        PassHarness pass;
        pass.services.channel = "beta";
        pass.downloader.serve(test::kTestIndexUrl, index);
        pass.downloader.serve(kAUrl, "new a");
        pass.downloader.serve(kBUrl, "new bb");
        // The cases carry no expected result; the one whose text equals the good index is the one
        // to be taken.
        const bool taken = index == good;
        EXPECT_EQ(pass.run(), taken ? 0 : 2);
        EXPECT_EQ(pass.errors.size(), taken ? 0u : 1u);
        EXPECT_EQ(pass.files().count("a.txt"), taken ? 1u : 0u);
        // Holds for both outcomes: the downloaded index is removed after a refusal too.
        EXPECT_EQ(pass.files().count("index.idx"), 0u);
    }
}

// The floor was 100; a state emptied by a power cut, garbled or made unreadable must
// not let release 50 in. The player is told which file to delete to go on.
TEST(TrustPassTest, AStateThatCannotBeReadRefusesAndNamesItsFile) {
    const MinisignSecretKey key = generateSecretKey();
    // Three ways to lose the record: an empty file, one cut off in the middle of a line, and a
    // folder in the file's place.
    const std::function<void(PassHarness&)> spoil[] = {
        [](PassHarness& p) { writeFile(p.folder.at(".quellwind/state"), ""); },
        [](PassHarness& p) {
            writeFile(p.folder.at(".quellwind/state"), "QUELLWIND_STATE 1\nrel");
        },
        [](PassHarness& p) {
            // The file has to go first, as a folder cannot be created under a name that is taken
            // by a file.
            std::filesystem::remove(p.folder.at(".quellwind/state"));
            std::filesystem::create_directory(p.folder.at(".quellwind/state"));
        },
    };
    for (const auto& damage : spoil) {
        PassHarness pass;
        writeFile(pass.folder.at("a.txt"), "old a");
        ASSERT_TRUE(saveAcceptedRelease(systemFileSystem(), 100));
        // Runs after the save, which is what puts .quellwind/state there to be damaged.
        damage(pass);
        // Release 50 lies below the lost floor of 100. If an unreadable record counted as 0, as a
        // missing one does, 50 would pass as newer and be installed.
        serveSigned(pass, key, indexWith("new a", "new bb", "50"));
        pass.downloader.serve(kAUrl, "new a");
        pass.downloader.serve(kBUrl, "new bb");
        EXPECT_EQ(pass.run(), 2);
        ASSERT_EQ(pass.errors.size(), 1u);
        const std::string path = systemFileSystem().currentFolder() + "/.quellwind/state";
        std::string shown = path;
        // The message shows the path with the platform's own separator throughout, so both kinds
        // of slash are converted before comparing.
        for (char& c : shown) {
            if (c == '/' || c == '\\') c = systemFileSystem().separator();
        }
        EXPECT_EQ(pass.errors[0], "The update was refused: " + shown +
                                      ", the record of the release installed here, cannot be "
                                      "read. Delete that file to accept updates again. No files "
                                      "were changed.");
        EXPECT_EQ(pass.files()["a.txt"], "old a");
        EXPECT_EQ(pass.files().count("b.txt"), 0u);
        // nullopt and not 0: the record is still unreadable after the refusal, so the pass has
        // neither repaired nor replaced it.
        EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), std::nullopt);

        // Deleted as the message says, the next signed release is taken.
        std::filesystem::remove_all(pass.folder.at(".quellwind/state"));
        // The harness is used for a second pass and its errors add up, so the first refusal is
        // cleared away.
        pass.errors.clear();
        serveSigned(pass, key, indexWith("new a", "new bb", "50"));
        EXPECT_EQ(pass.run(), 0);
        // The old floor of 100 went with the file, so the lower release 50 is accepted and becomes
        // the new floor.
        EXPECT_EQ(loadAcceptedRelease(systemFileSystem()), 50u);
    }
}

// With no index there is nothing to verify. The pass ends with status 2, the same as a refusal,
// but leaves no message in `errors` and no file in the folder.
TEST_F(TrustTest, AFailedIndexDownloadFetchesNoSignature) {
    pass.services.publicKey = publicKeyLine(publicKeyOf(key));
    pass.downloader.fail(test::kTestIndexUrl);
    EXPECT_EQ(pass.run(), 2);
    EXPECT_EQ(urls(pass), std::vector<std::string>{test::kTestIndexUrl});
    EXPECT_TRUE(pass.errors.empty());
    EXPECT_TRUE(pass.files().empty());
}

// One harness goes through several passes here, and the installed files and the hash cache carry
// over from each to the next. The steps depend on their order.
TEST_F(TrustTest, HashesDecideWhatIsOutOfDateAndWhatIsInstalled) {
    // Unsigned: the manifest's hashes are used all the same.
    writeFile(pass.folder.at("a.txt"), "old a");   // same size as the new one
    writeFile(pass.folder.at("b.txt"), "new bb");  // current
    pass.downloader.serve(test::kTestIndexUrl, indexWith("new a", "new bb", "1"));
    // "NEW A" has the listed 5 bytes, so a check of the size would let it through and only the
    // hash can reject it.
    pass.downloader.serve(kAUrl, "NEW A");  // same size, not the listed bytes
    EXPECT_EQ(pass.run(), 1);
    // b.txt is not requested, as its hash already matches. Status 1 stands for a file that could
    // not be installed, apart from the 2 of a refused or missing index.
    EXPECT_EQ(urls(pass), (std::vector<std::string>{test::kTestIndexUrl, kAUrl}));
    // With a manifest the release is not installed either, and the player is told so.
    EXPECT_EQ(pass.errors,
              (std::vector<std::string>{"a.txt was not updated: the downloaded file does not match "
                                        "the update's checksum. The current file was kept.",
                                        "Release 1 was not installed: a.txt does not match the "
                                        "update's checksum. No file was changed."}));
    auto files = pass.files();
    EXPECT_EQ(files["a.txt"], "old a");
    // Neither the rejected download nor the index stays in the folder.
    EXPECT_EQ(files.count("a.txt.tmp"), 0u);
    EXPECT_EQ(files.count("index.idx"), 0u);

    // Served right, the same-size fix is installed; then nothing is fetched again.
    pass.downloader.calls.clear();
    pass.errors.clear();
    pass.downloader.serve(kAUrl, "new a");
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(urls(pass), (std::vector<std::string>{test::kTestIndexUrl, kAUrl}));
    EXPECT_EQ(pass.files()["a.txt"], "new a");
    pass.downloader.calls.clear();
    // Both files now match their hashes, so the index is the only download.
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(urls(pass), std::vector<std::string>{test::kTestIndexUrl});

    // The cache answers for files whose size and time are unchanged: one changed
    // behind its back with both kept is not read again.
    // Through the file layer, which keeps the times to the 100 ns (std::filesystem of
    // the Windows build rounds them).
    FileOpenOptions writing;
    writing.access = FileAccess::Write;
    std::uint64_t time = 0;
    {
        OpenedFile b = systemFileSystem().open("b.txt", writing);
        ASSERT_TRUE(b);
        // The time that belongs to the current "new bb", kept so that it can be put back after the
        // rewrite.
        time = b.file->modificationTime();
    }
    // Six bytes like "new bb", so the size stays the same. Writing moves the modification time,
    // which is why it is set back afterwards in a separate step.
    writeFile(pass.folder.at("b.txt"), "NEW BB");
    {
        OpenedFile b = systemFileSystem().open("b.txt", writing);
        ASSERT_TRUE(b);
        FileTimes times;
        times.modification = time;
        ASSERT_TRUE(b.file->setTimes(times));
    }
    pass.downloader.calls.clear();
    // The altered b.txt counts as current and the pass reports success, because the hash
    // remembered for that size and time is used.
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(urls(pass), std::vector<std::string>{test::kTestIndexUrl});
    // A garbled cache only costs a new reading.
    writeFile(pass.folder.at(".quellwind/hashes"), "garbage\n");
    pass.downloader.calls.clear();
    // Without the cache b.txt is read again, its "NEW BB" does not match, and it is fetched. a.txt
    // is read again too but matches, so it is not in the list of requests.
    pass.downloader.serve(kBUrl, "new bb");
    EXPECT_EQ(pass.run(), 0);
    EXPECT_EQ(urls(pass), (std::vector<std::string>{test::kTestIndexUrl, kBUrl}));
    EXPECT_EQ(pass.files()["b.txt"], "new bb");
}

// Without a key a missing or unusable manifest is no reason to refuse. The pass falls back to the
// sizes: a.txt keeps its old content because "old a" has the listed 5 bytes, whereas with a valid
// manifest its hash would have it replaced.
TEST_F(TrustTest, UnsignedIndexesWithoutAValidManifestAreReadAsBefore) {
    const std::string good = indexWith("new a", "new bb", "1");
    const std::pair<const char*, std::string> cases[] = {
        {"no manifest", good.substr(0, good.find("\n\n") + 1)},
        {"an invalid manifest", indexWith("new a", "new bb", "x")},
        {"a manifest of a later version",
         "QUELLWIND_HEADER\n" + kAUrl + "\na.txt\n5\n\n" + "QUELLWIND_MANIFEST 2\nrelease 1\n"},
    };
    for (const auto& [name, index] : cases) {
        SCOPED_TRACE(name);
        PassHarness run;
        writeFile(run.folder.at("a.txt"), "old a");  // the listed size: current
        run.downloader.serve(test::kTestIndexUrl, index);
        // Needed by the first two cases, which list b.txt while the folder has none. The third
        // lists a.txt alone and downloads nothing but its index.
        run.downloader.serve(kBUrl, "new bb");
        EXPECT_EQ(run.run(), 0);
        // No listed hash can be used, so not one download is made with a check.
        for (bool checked : run.downloader.checked) EXPECT_FALSE(checked);
        EXPECT_EQ(run.files()["a.txt"], "old a");
        // No file was hashed for a comparison, so no hash cache is written either.
        EXPECT_EQ(run.files().count(".quellwind/hashes"), 0u);
        EXPECT_TRUE(run.errors.empty());
    }
}

}  // namespace
}  // namespace qw
