// Quellwind-e2e-signed.exe, built with the test public key, as a player meets it: a
// release signed by Debian's minisign installs, every refused update shows its error
// box and changes nothing (exit 2), a file that does not match its hash shows its
// box and keeps the old file (exit 1), and a rotation of its keys is followed.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "base/Encoding.h"
#include "platform/Sha256.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"
#include "tests/verify/Chains.h"
#include "tests/win-e2e/E2EFixtures.h"
#include "tests/win-e2e/ProgramDriver.h"
#include "verify/MinisignSigner.h"

namespace qw::e2e {
namespace {

using test::Route;

const std::string kRefused = "The update was refused: ";
const std::string kUnchanged = " No files were changed.";
// What the signed program asks of every index it takes, far from expiring.
const std::string kFreshOfItsChannel =
    "expires 2099-01-01T00:00:00Z\r\nchannel " + std::string(QW_E2E_CHANNEL) + "\r\n";

std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(QW_E2E_PORT) + path;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(windowsPath(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sha256Hex(const std::string& bytes) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(bytes.data(), bytes.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

struct File {
    std::string localName;
    std::string body;
};

// An index of `files` (served under /t/0, /t/1, ...) with its manifest.
std::string indexOf(const std::vector<File>& files, const std::string& manifestExtra,
                    bool manifest = true) {
    std::string text = "QUELLWIND_HEADER\r\n";
    std::string hashes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        text += url("/t/" + std::to_string(i)) + "\r\n" + files[i].localName + "\r\n" +
                std::to_string(files[i].body.size()) + "\r\n";
        hashes += "sha256 " + sha256Hex(files[i].body) + " " + files[i].localName + "\r\n";
    }
    if (manifest) text += "\r\nQUELLWIND_MANIFEST 1\r\n" + manifestExtra + hashes;
    return text;
}

bool isErrorBox(HWND window) {
    return GetDlgItem(window, IDOK) && !GetDlgItem(window, IDNO) && !GetDlgItem(window, 1001);
}

class WinTrust : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!hasXDisplay()) GTEST_SKIP() << "no X display for the program's windows";
        server_ = &e2eServer();
        ASSERT_TRUE(server_->listening()) << "port " << QW_E2E_PORT << " is taken";
        server_->clear();
        MinisignSecretKey key;
        ASSERT_EQ(parseSecretKey(readWhole(QW_E2E_TEST_KEY), key), SecretKeyLoad::Loaded);
        key_ = key;
    }

    void serve(const std::vector<File>& files, const std::string& index,
               const std::string& signature) {
        server_->clear();
        for (std::size_t i = 0; i < files.size(); ++i)
            server_->set("/t/" + std::to_string(i), Route{files[i].body});
        server_->set("/index.idx", Route{index});
        if (!signature.empty()) server_->set("/index.idx.minisig", Route{signature});
    }

    std::string sign(const std::string& index,
                     SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed) {
        return signMessage(key_, index, algorithm, "timestamp:1\tfile:index.idx");
    }

    // Runs the signed program in `mod`, answers No, presses OK on every error box it
    // shows (their texts go to `boxes`) and returns its exit status.
    int run(const test::ScratchFolder& mod, std::vector<std::string>& boxes) {
        ProgramRun program(windowsPath(QW_E2E_SIGNED_PROGRAM), mod.path().string());
        EXPECT_TRUE(program.started());
        HWND question = program.findQuestion(60s);
        EXPECT_TRUE(question) << "no question came up";
        if (!question) return -1;
        clickButton(question, IDNO);
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (program.running() && std::chrono::steady_clock::now() < deadline) {
            HWND box = program.findWindow(isErrorBox, 500ms);
            if (!box) continue;
            EXPECT_EQ(windowText(box), "Quellwind");
            boxes.push_back(messageBoxText(box));
            clickButton(box, IDOK);
            waitFor([&] { return !IsWindow(box); }, 10s);
        }
        return program.waitExit(20s);
    }

    // The mod folder's files (without Quellwind's own) and their contents.
    static std::map<std::string, std::string> modFiles(const test::ScratchFolder& mod) {
        std::map<std::string, std::string> out;
        for (const std::string& name : test::listFiles(mod.path().string()))
            if (name.rfind(".quellwind/", 0) != 0) out[name] = test::readFile(mod.at(name));
        return out;
    }

    test::LoopbackServer* server_ = nullptr;
    MinisignSecretKey key_;
};

TEST_F(WinTrust, AReleaseSignedByMinisignWithEitherAlgorithmInstalls) {
    const std::string fixture = QW_E2E_SIGNED_FIXTURE;
    const std::string index = readWhole(fixture + "/index.idx");
    ASSERT_NE(index.find("QUELLWIND_MANIFEST 1"), std::string::npos);
    for (const char* signature : {"/index.idx.minisig", "/index.idx.legacy.minisig"}) {
        SCOPED_TRACE(signature);
        server_->clear();
        server_->set("/index.idx", Route{index});
        server_->set("/index.idx.minisig", Route{readWhole(fixture + signature)});
        server_->set("/signed/file0.bin", Route{readWhole(fixture + "/release/file0.bin")});
        server_->set("/signed/file1.bin", Route{readWhole(fixture + "/release/file1.bin")});
        test::ScratchFolder mod;
        CreateDirectoryA(mod.at("LScripts").c_str(), nullptr);
        test::writeFile(mod.at("readme.txt"), "an old readme\r\n");
        std::vector<std::string> boxes;
        EXPECT_EQ(run(mod, boxes), 0);
        EXPECT_TRUE(boxes.empty()) << boxes[0];
        EXPECT_EQ(modFiles(mod),
                  (std::map<std::string, std::string>{
                      {"LScripts/mod.lua", readWhole(fixture + "/release/file0.bin")},
                      {"readme.txt", readWhole(fixture + "/release/file1.bin")}}));
        EXPECT_TRUE(test::fileExists(mod.at(".quellwind\\state")));
    }
}

TEST_F(WinTrust, RefusedUpdatesShowWhyAndChangeNothing) {
    const std::vector<File> release = {{"readme.txt", "the new readme\r\n"},
                                       {"mod.lua", "-- new\r\n"}};
    const std::string index = indexOf(release, "release 50\r\n" + kFreshOfItsChannel);
    const std::string signature = sign(index);
    std::string changedIndex = index;
    changedIndex[changedIndex.size() - 4] ^= 1;
    std::string changedSignature = signature;
    const std::size_t second = changedSignature.find('\n') + 30;
    changedSignature[second] = changedSignature[second] == 'A' ? 'B' : 'A';
    const std::string expired =
        indexOf(release, "release 50\r\nexpires 2021-06-01T12:00:00Z\r\nchannel " +
                             std::string(QW_E2E_CHANNEL) + "\r\n");
    const std::string endless =
        indexOf(release, "release 50\r\nchannel " + std::string(QW_E2E_CHANNEL) + "\r\n");
    const std::string noManifest = indexOf(release, "", false);
    struct Case {
        const char* name;
        std::string index;
        std::string signature;
        std::string state;  // .quellwind\state before the run
        std::string message;
    };
    const Case cases[] = {
        {"a changed byte in the index", changedIndex, signature, "",
         "its signature does not match the update index, which may have been tampered with."},
        {"a changed byte in the signature", index, changedSignature, "",
         "its signature does not match the update index, which may have been tampered with."},
        {"another key", index,
         signMessage(generateSecretKey(), index, SignatureAlgorithm::Prehashed, "t"), "",
         "it was signed with a key this program does not trust."},
        {"no signature", index, "", "", "its signature could not be downloaded."},
        {"no manifest", noManifest, sign(noManifest), "",
         "its index has no list of file checksums."},
        {"an older release", index, sign(index, SignatureAlgorithm::Legacy),
         "QUELLWIND_STATE 1\nrelease 51\n",
         "it is release 50, older than release 51 already installed here."},
        {"an expired index", expired, sign(expired), "",
         "its index expired on 2021-06-01 12:00:00 UTC. If your computer's date is right, ask "
         "the mod's makers to publish the update again."},
        {"an index without expiry", endless, sign(endless), "",
         "its index has no expiry date, so an old copy of it could hide every later update. Ask "
         "the mod's makers to publish it again with an expiry date."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(release, c.index, c.signature);
        test::ScratchFolder mod;
        test::writeFile(mod.at("readme.txt"), "the old readme\r\n");
        if (!c.state.empty()) {
            CreateDirectoryA(mod.at(".quellwind").c_str(), nullptr);
            test::writeFile(mod.at(".quellwind\\state"), c.state);
        }
        std::vector<std::string> boxes;
        EXPECT_EQ(run(mod, boxes), 2);
        EXPECT_EQ(boxes, std::vector<std::string>{kRefused + c.message + kUnchanged});
        EXPECT_EQ(modFiles(mod),
                  (std::map<std::string, std::string>{{"readme.txt", "the old readme\r\n"}}));
        // The signature may come while the index does, and once more in its own dialog
        // when that first try failed: nothing else is asked for.
        const std::vector<std::string> requests = server_->requests();
        EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()),
                  (std::set<std::string>{"/index.idx", "/index.idx.minisig"}));
    }
}

// Version 2 of the keys replaces the test key with a new one: the program fetches the
// statement from the index's folder, takes the release the new key signs, and from
// then on refuses what the retired test key signs.
TEST_F(WinTrust, AKeysRotationIsFollowedAndTheRetiredKeyRefused) {
    const MinisignSecretKey fresh = generateSecretKey();
    const std::string statement = test::statementOf(2, {&fresh}, 1);
    const std::vector<File> release = {{"readme.txt", "the readme of the new key\r\n"}};
    const std::string index = indexOf(release, "release 80\r\n" + kFreshOfItsChannel);
    serve(release, index, test::signedBy(index, {&fresh}, 2));
    server_->set("/keys-2.qwkeys", Route{statement});
    server_->set("/keys-2.qwkeys.minisig", Route{test::signedBy(statement, {&key_, &fresh})});
    test::ScratchFolder mod;
    test::writeFile(mod.at("readme.txt"), "the old readme\r\n");
    std::vector<std::string> boxes;
    EXPECT_EQ(run(mod, boxes), 0);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(
        modFiles(mod),
        (std::map<std::string, std::string>{{"readme.txt", "the readme of the new key\r\n"}}));
    EXPECT_NE(test::readFile(mod.at(".quellwind\\keys")).find("\nversion 2\n"), std::string::npos);
    const std::vector<std::string> requests = server_->requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "/keys-2.qwkeys"), requests.end());

    // Whoever kept the test key signs a later release.
    const std::vector<File> later = {{"readme.txt", "a forged readme\r\n"}};
    const std::string forged = indexOf(later, "release 81\r\n" + kFreshOfItsChannel);
    serve(later, forged, sign(forged));
    boxes.clear();
    EXPECT_EQ(run(mod, boxes), 2);
    EXPECT_EQ(boxes, std::vector<std::string>{
                         kRefused +
                         "it was signed with a key that version 2 of the mod's keys does not "
                         "list, a retired key or one this program does not trust." +
                         kUnchanged});
    EXPECT_EQ(
        modFiles(mod),
        (std::map<std::string, std::string>{{"readme.txt", "the readme of the new key\r\n"}}));
}

TEST_F(WinTrust, AFileThatDoesNotMatchItsHashKeepsTheOldOne) {
    const std::vector<File> release = {{"readme.txt", "the new readme\r\n"},
                                       {"mod.lua", "-- new\r\n"}};
    const std::string index = indexOf(release, "release 60\r\n" + kFreshOfItsChannel);
    std::vector<File> served = release;
    served[1].body = "-- NEW\r\n";  // same size, other bytes
    serve(served, index, sign(index));
    test::ScratchFolder mod;
    // The listed size but other bytes: a fix of the same length, to be installed.
    test::writeFile(mod.at("readme.txt"), "the old readme\r\n");
    test::writeFile(mod.at("mod.lua"), "-- old\r\n");
    std::vector<std::string> boxes;
    EXPECT_EQ(run(mod, boxes), 1);
    // The release installs as a unit: readme.txt waits, staged, with mod.lua.
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "mod.lua was not updated: the downloaded file does not match the "
                         "update's checksum. The current file was kept.",
                         "Release 60 was not installed: mod.lua does not match the update's "
                         "checksum. No file was changed."}));
    std::map<std::string, std::string> after = modFiles(mod);
    after.erase("readme.txt.tmp");
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"mod.lua", "-- old\r\n"},
                                                         {"readme.txt", "the old readme\r\n"}}));

    // Served right, the next start fetches mod.lua alone and installs the release.
    serve(release, index, sign(index));
    boxes.clear();
    EXPECT_EQ(run(mod, boxes), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(modFiles(mod), (std::map<std::string, std::string>{
                                 {"mod.lua", "-- new\r\n"}, {"readme.txt", "the new readme\r\n"}}));
}

// mod.lua held open without sharing, as a running game holds its files: the switch
// cannot replace it, takes back readme.txt and says which file and what to do.
TEST_F(WinTrust, AFileTheGameHoldsOpenKeepsTheOldReleaseAndSaysSo) {
    const std::vector<File> release = {{"readme.txt", "the new readme\r\n"},
                                       {"mod.lua", "-- new\r\n"}};
    const std::string index = indexOf(release, "release 62\r\n" + kFreshOfItsChannel);
    serve(release, index, sign(index));
    test::ScratchFolder mod;
    test::writeFile(mod.at("readme.txt"), "the old readme\r\n");
    test::writeFile(mod.at("mod.lua"), "-- old\r\n");
    const std::map<std::string, std::string> old = modFiles(mod);
    HANDLE held = CreateFileA(mod.at("mod.lua").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<std::string> boxes;
    EXPECT_EQ(run(mod, boxes), 1);
    CloseHandle(held);
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "Release 62 was not installed: mod.lua could not be replaced, perhaps the "
                         "game has it open. Close the game and start Quellwind again. No file was "
                         "changed."});
    std::map<std::string, std::string> after = modFiles(mod);
    EXPECT_EQ(after["readme.txt.tmp"], "the new readme\r\n");
    EXPECT_EQ(after["mod.lua.tmp"], "-- new\r\n");
    after.erase("readme.txt.tmp");
    after.erase("mod.lua.tmp");
    EXPECT_EQ(after, old);

    // The game closed, the next start installs the release.
    boxes.clear();
    EXPECT_EQ(run(mod, boxes), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(modFiles(mod), (std::map<std::string, std::string>{
                                 {"mod.lua", "-- new\r\n"}, {"readme.txt", "the new readme\r\n"}}));
}

// An archive's items are staged and switched like the files: one the game holds open
// takes the whole switch back, the listed file included, and nothing of the archive
// lands until the next start installs it all.
TEST_F(WinTrust, AnArchivesItemTheGameHoldsOpenKeepsTheOldReleaseWhole) {
    const std::string zip = test::buildZip({test::dosStoredItem("maps/arena.map", "arena 2\r\n"),
                                            test::dosStoredItem("maps/new.map", "new map\r\n")});
    const std::vector<File> release = {{"readme.txt", "the new readme\r\n"}, {"maps.zip", zip}};
    const std::string index = indexOf(release, "release 63\r\n" + kFreshOfItsChannel);
    serve(release, index, sign(index));
    test::ScratchFolder mod;
    test::writeFile(mod.at("readme.txt"), "the old readme\r\n");
    CreateDirectoryA(mod.at("maps").c_str(), nullptr);
    test::writeFile(mod.at("maps\\arena.map"), "arena 1\r\n");
    const std::map<std::string, std::string> old = modFiles(mod);
    HANDLE held = CreateFileA(mod.at("maps\\arena.map").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<std::string> boxes;
    EXPECT_EQ(run(mod, boxes), 1);
    CloseHandle(held);
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "Release 63 was not installed: maps/arena.map could not be replaced, "
                         "perhaps the game has it open. Close the game and start Quellwind again. "
                         "No file was changed."});
    std::map<std::string, std::string> after = modFiles(mod);
    for (auto it = after.begin(); it != after.end();)
        it = it->first.find(".tmp") != std::string::npos ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, old);

    boxes.clear();
    EXPECT_EQ(run(mod, boxes), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(modFiles(mod),
              (std::map<std::string, std::string>{{"maps/arena.map", "arena 2\r\n"},
                                                  {"maps/new.map", "new map\r\n"},
                                                  {"readme.txt", "the new readme\r\n"}}));
}

// A switch killed halfway, as the disk shows it then: the journal names both steps,
// readme.txt has its new version (the old one under its second name), Data\mod.lua
// still waits under its staged name. The next start, with no server to reach,
// finishes the switch and records the release.
TEST_F(WinTrust, ASwitchKilledHalfwayIsFinishedByTheNextStartOffline) {
    server_->clear();
    test::ScratchFolder mod;
    std::filesystem::create_directories(mod.at("Data"));
    std::filesystem::create_directories(mod.at(".quellwind"));
    test::writeFile(mod.at("readme.txt"), "the new readme\r\n");
    test::writeFile(mod.at("readme.txt.16.bak"), "the old readme\r\n");
    test::writeFile(mod.at("Data\\mod.lua"), "-- old\r\n");
    test::writeFile(mod.at("Data\\mod.lua.tmp"), "-- new\r\n");
    test::writeFile(mod.at(".quellwind\\switch"),
                    "quellwind switch 1\nphase forward\nrelease 61 record\n"
                    "file\treadme.txt\treadme.txt.tmp\treadme.txt.16.bak\n"
                    "file\tData\\mod.lua\tData\\mod.lua.tmp\tData\\mod.lua.8.bak\nend\n");
    std::vector<std::string> boxes;
    EXPECT_EQ(run(mod, boxes), 2);  // no index to be had
    EXPECT_EQ(modFiles(mod),
              (std::map<std::string, std::string>{{"Data/mod.lua", "-- new\r\n"},
                                                  {"readme.txt", "the new readme\r\n"}}));
    EXPECT_FALSE(test::fileExists(mod.at(".quellwind\\switch")));
    // A journal read back could name any release: only a start that checked the signed
    // index records one, the next online start here.
    EXPECT_FALSE(test::fileExists(mod.at(".quellwind\\state")));
}

// Held to 1 KiB/s over 2 s (the end-to-end variant takes it from the environment),
// so that the trickle below is cut without waiting a minute.
class LowSpeedForTest {
  public:
    LowSpeedForTest() { SetEnvironmentVariableA("QUELLWIND_TEST_LOW_SPEED", "1024 2"); }
    ~LowSpeedForTest() { SetEnvironmentVariableA("QUELLWIND_TEST_LOW_SPEED", nullptr); }
};

TEST_F(WinTrust, AnswersPastTheListedSizeOrBelowThePaceAreRefused) {
    const std::vector<File> release = {{"readme.txt", "the new readme\r\n"}};
    const std::string index = indexOf(release, "release 70\r\n" + kFreshOfItsChannel);
    Route trickle{release[0].body};
    trickle.chunk = 1;
    trickle.pauseMs = 500;
    // A failed download shows no box of its own, only the release's that was not
    // installed; a longer file that got through would show the checksum's, a trickle
    // that was not cut would install the file.
    const std::vector<std::string> notInstalled = {
        "Release 70 was not installed: readme.txt could not be downloaded. No file was "
        "changed."};
    struct Case {
        const char* name;
        std::string path;
        Route route;
        int status;
    } cases[] = {
        {"a file longer than listed", "/t/0", Route{std::string(1 << 20, 'x')}, 1},
        {"a file shorter than listed", "/t/0", Route{"short"}, 1},
        {"an index past its cap", "/index.idx", Route{std::string((16 << 20) + 1, 'x')}, 2},
        {"a trickled file", "/t/0", trickle, 1},
    };
    LowSpeedForTest lowSpeed;
    for (const Case& c : cases) {
        serve(release, index, sign(index));
        server_->set(c.path, c.route);
        test::ScratchFolder mod;
        test::writeFile(mod.at("readme.txt"), "the old readme\r\n");
        std::vector<std::string> boxes;
        EXPECT_EQ(run(mod, boxes), c.status) << c.name;
        EXPECT_EQ(boxes, c.status == 1 ? notInstalled : std::vector<std::string>()) << c.name;
        // Nothing of the answer is kept: neither in the mod folder nor in the cache.
        EXPECT_EQ(modFiles(mod),
                  (std::map<std::string, std::string>{{"readme.txt", "the old readme\r\n"}}))
            << c.name;
        const std::string cache = mod.at(".quellwind\\cache");
        if (GetFileAttributesA(cache.c_str()) != INVALID_FILE_ATTRIBUTES) {
            EXPECT_TRUE(test::listFiles(cache).empty()) << c.name;
        }
    }
}

// Every request for a file answers 503 with Retry-After: 5, on its server and on the
// 16 mirrors the manifest lists there: the run waits the server out once, each file
// asks every place once at each of its runs (ahead, and again at its turn), and the
// run ends with the old files and one box: the release was not installed.
TEST_F(WinTrust, SixteenBusyMirrorsAreWaitedOutOnce) {
    const std::vector<File> release = {
        {"a.txt", "new a\r\n"}, {"b.txt", "new b\r\n"}, {"c.txt", "new c\r\n"}};
    std::string mirrors;
    for (int m = 0; m < 16; ++m)
        mirrors += "mirror " + url("/t/") + " " + url("/m" + std::to_string(m) + "/") + "\r\n";
    const std::string index = indexOf(release, "release 71\r\n" + kFreshOfItsChannel + mirrors);
    serve(release, index, sign(index));
    Route busy{"busy"};
    busy.status = 503;
    busy.headers = "Retry-After: 5\r\n";
    for (std::size_t i = 0; i < release.size(); ++i) {
        server_->set("/t/" + std::to_string(i), busy);
        for (int m = 0; m < 16; ++m)
            server_->set("/m" + std::to_string(m) + "/" + std::to_string(i), busy);
    }
    test::ScratchFolder mod;
    for (const File& file : release) test::writeFile(mod.at(file.localName), "old\r\n");
    std::vector<std::string> boxes;
    EXPECT_EQ(run(mod, boxes), 1);
    EXPECT_EQ(boxes, std::vector<std::string>{"Release 71 was not installed: a.txt could not be "
                                              "downloaded. No file was changed."});
    std::size_t asked = 0;
    for (const std::string& path : server_->requests())
        if (path.rfind("/index.idx", 0) != 0) ++asked;
    EXPECT_GE(asked, 3u * 17 + 1);
    EXPECT_LE(asked, 5u * 17 + 3);
    for (const File& file : release)
        EXPECT_EQ(test::readFile(mod.at(file.localName)), "old\r\n") << file.localName;
}

}  // namespace
}  // namespace qw::e2e
