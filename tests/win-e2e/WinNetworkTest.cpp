// Quellwind-e2e.exe's network economy as a player meets it: a download that breaks
// off is resumed by the next start, an unchanged archive is unpacked from its kept
// copy without a body, an unchanged index costs no body, the pass keeps one connection, and the
// cache lies in .quellwind\cache under the names the Linux program gives it.
#include <windows.h>
#include <gtest/gtest.h>

#include <map>

#include "base/Encoding.h"
#include "delta/BlockMap.h"
#include "platform/Sha256.h"
#include "tests/delta/StringSources.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"
#include "tests/win-e2e/E2EFixtures.h"
#include "tests/win-e2e/ProgramDriver.h"

namespace qw::e2e {
namespace {

using test::Route;

std::string bytes(std::size_t size, int seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 31 + i / 251 + static_cast<std::size_t>(seed)) & 0xFF);
    return text;
}

std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(QW_E2E_PORT) + path;
}

Route validated(const std::string& body, std::size_t breakAt = std::string::npos) {
    Route route;
    route.body = body;
    route.etag = "\"r1\"";
    route.lastModified = "Tue, 03 Jun 2025 10:00:00 GMT";
    route.breakAt = breakAt;
    // A break that persists: the server ignores ranges while its bodies break, so the
    // pass's own resumes give up and the next start resumes.
    route.honourRanges = breakAt == std::string::npos;
    return route;
}

class WinNetwork : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!hasXDisplay()) GTEST_SKIP() << "no X display for the program's windows";
        server_ = &e2eServer();
        ASSERT_TRUE(server_->listening()) << "port " << QW_E2E_PORT << " is taken";
    }

    // With `indexValidated`, the index has validators too (and can be kept).
    void serve(std::size_t breakMovieAt, bool indexValidated = false) {
        server_->clear();
        const std::string index = "QUELLWIND_HEADER\r\n" + url("/r/maps.zip") + "\r\nmaps.zip\r\n" +
                                  std::to_string(zip_.size()) + "\r\n" + url("/r/movie.bin") +
                                  "\r\nmovie.bin\r\n" + std::to_string(movie_.size()) + "\r\n";
        indexBytes_ = index.size();
        server_->set("/index.idx", indexValidated ? validated(index) : Route{index});
        server_->set("/r/maps.zip", validated(zip_));
        server_->set("/r/movie.bin", validated(movie_, breakMovieAt));
    }

    // Runs the program in the mod folder, answers No and returns its exit status.
    int run() {
        ProgramRun program(windowsPath(QW_E2E_PROGRAM), mod_.path().string());
        EXPECT_TRUE(program.started());
        HWND question = program.findQuestion(60s);
        EXPECT_TRUE(question) << "no question came up";
        if (!question) return -1;
        clickButton(question, IDNO);
        return program.waitExit(120s);
    }

    std::vector<std::string> cacheFiles() const {
        return test::listFiles(mod_.at(".quellwind\\cache"));
    }

    test::LoopbackServer* server_ = nullptr;
    std::size_t indexBytes_ = 0;
    test::ScratchFolder mod_;
    const std::string one_ = bytes(60000, 1);
    const std::string zip_ = test::buildZip({test::dosStoredItem("maps/one.map", one_),
                                             test::dosStoredItem("maps/two.map", bytes(30000, 2))});
    const std::string movie_ = bytes(700000, 3);
};

TEST_F(WinNetwork, ABrokenDownloadResumesAndAnUnchangedArchiveComesFromItsCopy) {
    const std::size_t cut = movie_.size() * 6 / 10;
    serve(cut);
    EXPECT_EQ(run(), 1);
    EXPECT_FALSE(test::fileExists(mod_.at("movie.bin")));
    EXPECT_FALSE(test::fileExists(mod_.at("movie.bin.tmp")));
    EXPECT_EQ(cacheFiles().size(), 4u);

    DeleteFileA(mod_.at("maps\\one.map").c_str());
    serve(std::string::npos);
    EXPECT_EQ(run(), 0);
    // The index, the rest of the movie, nothing of the archive.
    EXPECT_EQ(server_->bodyBytesSent(), indexBytes_ + movie_.size() - cut);
    EXPECT_EQ(server_->connections(), 1);
    EXPECT_TRUE(test::readFile(mod_.at("movie.bin")) == movie_);
    EXPECT_TRUE(test::readFile(mod_.at("maps\\one.map")) == one_);
    // The names the Linux program gives the archive's copy and its record.
    EXPECT_EQ(cacheFiles(),
              (std::vector<std::string>{"a-f605f3c3417e9daf", "a-f605f3c3417e9daf.meta"}));
}

TEST_F(WinNetwork, ASecondStartWithNothingChangedReceivesNoBody) {
    serve(std::string::npos, true);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(server_->bodyBytesSent(), indexBytes_ + zip_.size() + movie_.size());

    serve(std::string::npos, true);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(server_->bodyBytesSent(), 0u);
    EXPECT_FALSE(test::fileExists(mod_.at("index.idx")));
    // The archive's copy and the index's, each with its record.
    EXPECT_EQ(cacheFiles().size(), 4u);
}

std::string hexSha256(const std::string& data) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(data.data(), data.size());
    const Sha256Digest digest = hasher->finish();
    return toHex(digest.data(), digest.size());
}

// A delta update in the program: the block map, the current version matched, the two
// changed ranges through WinInet (one multipart answer, or one range a request where
// the server refuses several), and the whole file where the map does not hold or the
// server ignores Range, sent once.
TEST_F(WinNetwork, AChangedFileWithAMapCostsItsChangedBlocks) {
    std::string newer = movie_;
    for (std::size_t at : {100000u, 600000u})
        for (std::size_t i = at; i < at + 50; ++i) newer[i] = static_cast<char>(~newer[i]);
    test::StringSource source(newer);
    const std::string map = blockMapBytes(*buildBlockMap(source, newer.size()));
    using Ranges = Route::Ranges;
    const struct {
        const char* name;
        Ranges ranges;
        bool mapHolds;
        bool honourRanges;
    } cases[] = {
        {"a multipart answer", Ranges::Multipart, true, true},
        {"a server that refuses several ranges", Ranges::Refuse416, true, true},
        {"a map of another hash", Ranges::Multipart, false, true},
        {"a server that ignores Range", Ranges::Multipart, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(mod_.at("movie.bin"), movie_);
        server_->clear();
        const std::string index =
            "QUELLWIND_HEADER\n" + url("/r/movie.bin") + "\nmovie.bin\n" +
            std::to_string(newer.size()) + "\n\nQUELLWIND_MANIFEST 1\nrelease 1\nsha256 " +
            hexSha256(newer) + " movie.bin\nblockmap " + hexSha256(c.mapHolds ? map : map + "x") +
            " maps/m.qwmap movie.bin\n";
        server_->set("/index.idx", Route{index});
        server_->set("/maps/m.qwmap", Route{map});
        Route file = validated(newer);
        file.ranges = c.ranges;
        file.honourRanges = c.honourRanges;
        server_->set("/r/movie.bin", file);
        EXPECT_EQ(run(), 0);
        EXPECT_TRUE(test::readFile(mod_.at("movie.bin")) == newer);
        const std::uint64_t sent = server_->bodyBytesSent() - index.size();
        if (c.mapHolds && c.honourRanges) {
            EXPECT_LT(sent, newer.size() / 20);
        } else {
            EXPECT_GE(sent, newer.size());
        }
        EXPECT_LE(server_->bodyBytesSent("/r/movie.bin"), newer.size() * 11 / 10);
    }
}

}  // namespace
}  // namespace qw::e2e
