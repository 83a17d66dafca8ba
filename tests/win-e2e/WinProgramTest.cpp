// Quellwind.exe as a user meets it: started in a mod folder, it asks the question,
// shows the download dialog for the index and each out-of-date file, and leaves the
// folder up to date. The test answers, watches and presses buttons through the
// windows' own controls.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <regex>
#include <set>

#include "tests/shell/LinkReader.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ZipBuilder.h"
#include "tests/win-e2e/E2EFixtures.h"
#include "tests/win-e2e/ProgramDriver.h"
#include "tests/win-e2e/WinProgramFixture.h"

namespace qw::e2e {
namespace {

TEST_F(WinProgram, AnsweringNoUpdatesTheModFolderWhileTheDialogShowsProgress) {
    test::ScratchFolder mod;
    test::ScratchFolder desktop;
    MovedDesktop movedDesktop(desktop.path().string());
    test::writeFile(mod.at("keep.txt"), "keep me\n");
    test::writeFile(mod.at("old.txt"), "old version\n");
    CreateDirectoryA(mod.at("LScripts").c_str(), nullptr);
    test::writeFile(mod.at("LScripts\\loader.lua"), "-- stale\n");

    const std::string newOld = "the new version of old.txt\n";
    const std::string fresh = pattern(3000, 'f');
    const std::string arena = pattern(5000, 'a');
    const std::string zip = test::buildZip({test::dosStoredItem("maps/arena.map", arena),
                                            test::dosStoredItem("notes.txt", "notes\n")});
    const std::string big = pattern(1536 * 1024, 'b');
    server_->set("/files/old.txt", Route{newOld});
    server_->set("/files/fresh.dat", Route{fresh});
    server_->set("/files/maps.zip", Route{zip});
    // Slow enough to watch, held at 60 % until the dialog has been looked at.
    server_->set("/files/big.bin", Route{big, 16 * 1024, 30, 60 * big.size() / 100});
    serveIndex({{"/files/keep.txt", "keep.txt", "8"},
                {"/files/old.txt", "old.txt", std::to_string(newOld.size())},
                {"/files/fresh.dat", "fresh.dat", std::to_string(fresh.size())},
                {"/files/maps.zip", "maps.zip", std::to_string(zip.size())},
                {"/files/big.bin", "big.bin", std::to_string(big.size())}});

    ProgramRun run(program_, mod.path().string());
    ASSERT_TRUE(run.started()) << program_;
    answer(run, IDNO);

    ASSERT_TRUE(server_->waitHeld("/files/big.bin", 90s));
    HWND dialog = dialogFor(run, "big.bin");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(itemText(dialog, kStatusLine), "Retrieving the file");
    // The server holds at 60 %; the transfer shows it once it has read what was sent.
    EXPECT_TRUE(waitFor(
        [&] {
            return std::regex_match(windowText(dialog),
                                    std::regex(R"(Quellwind - (59|60)% of big\.bin Completed)"));
        },
        10s))
        << windowText(dialog);
    // The rate and time left show once more than a second of reading has passed.
    EXPECT_TRUE(waitFor([&] { return !itemText(dialog, kRateLine).empty(); }, 5s));
    EXPECT_TRUE(
        std::regex_match(itemText(dialog, kRateLine), std::regex(R"([0-9.]+ (KB|Bytes)/Sec)")))
        << itemText(dialog, kRateLine);
    EXPECT_TRUE(std::regex_match(
        itemText(dialog, kTimeLeftLine),
        std::regex(R"(\d+ (sec|min)( \d+ sec)? \([0-9.]+ (KB|MB) of 1\.50 MB copied\))")))
        << itemText(dialog, kTimeLeftLine);
    HWND bar = GetDlgItem(dialog, kProgressBar);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 1536);
    EXPECT_GE(SendMessageA(bar, PBM_GETPOS, 0, 0), 900);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_EQ(itemText(dialog, IDCANCEL), "Cancel");
    EXPECT_TRUE(saveScreenshot(dialog, QW_E2E_SHOT));
    // Under Wine's fonts the labels show whole and the banner spans the dialog.
    for (const char* label : {"Estimated time left:", "Transfer rate:"}) {
        HWND control = childWithText(dialog, label);
        ASSERT_TRUE(control) << label;
        EXPECT_TRUE(labelFits(control)) << label;
    }
    RECT client{}, banner{};
    GetClientRect(dialog, &client);
    GetWindowRect(GetDlgItem(dialog, kBanner), &banner);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&banner), 2);
    EXPECT_EQ(banner.left, 0);
    EXPECT_EQ(banner.top, 0);
    EXPECT_EQ(banner.right, client.right);
    server_->release("/files/big.bin");

    EXPECT_EQ(run.waitExit(120s), 0);
    EXPECT_EQ(test::listFiles(mod.path().string()),
              (std::vector<std::string>{"big.bin", "fresh.dat", "keep.txt", "maps/arena.map",
                                        "notes.txt", "old.txt"}));
    EXPECT_EQ(test::readFile(mod.at("keep.txt")), "keep me\n");
    EXPECT_EQ(test::readFile(mod.at("old.txt")), newOld);
    EXPECT_EQ(test::readFile(mod.at("fresh.dat")), fresh);
    EXPECT_EQ(test::readFile(mod.at("maps\\arena.map")), arena);
    EXPECT_EQ(test::readFile(mod.at("notes.txt")), "notes\n");
    EXPECT_TRUE(test::readFile(mod.at("big.bin")) == big);
    // The current file was never fetched; No wrote no links.
    const std::vector<std::string> requests = server_->requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/files/keep.txt"), 0);
    EXPECT_TRUE(test::listFiles(desktop.path().string()).empty());
}

// While one dialog shows its file, the next files download in the background; those
// that have arrived when their turn comes show no window at all.
TEST_F(WinProgram, FilesThatArrivedAheadOfTheirTurnShowNoWindow) {
    test::ScratchFolder mod;
    std::vector<Entry> entries;
    std::vector<std::string> names;
    std::size_t aheadBytes = 0;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "part" + std::to_string(i) + ".dat";
        const std::string body = pattern(2000 + 100 * static_cast<std::size_t>(i), 'p');
        Route route{body};
        // The first holds its dialog open until the others have come.
        if (i == 0) route.holdAt = 1000;
        if (i > 0) aheadBytes += body.size();
        server_->set("/ahead/" + name, route);
        entries.push_back({"/ahead/" + name, name, std::to_string(body.size())});
        names.push_back(name);
    }
    serveIndex(entries);

    ProgramRun run(program_, mod.path().string());
    ASSERT_TRUE(run.started()) << program_;
    answer(run, IDNO);
    ASSERT_TRUE(server_->waitHeld("/ahead/part0.dat", 90s));
    ASSERT_TRUE(dialogFor(run, "part0.dat"));
    // The others run meanwhile (the server sees them while the first is held), and are
    // complete on the disk before its turn ends.
    EXPECT_TRUE(waitFor(
        [&] {
            std::uint64_t there = 0;
            for (std::size_t i = 1; i < names.size(); ++i) {
                WIN32_FILE_ATTRIBUTE_DATA data{};
                if (GetFileAttributesExA(mod.at(names[i] + ".tmp").c_str(), GetFileExInfoStandard,
                                         &data))
                    there += data.nFileSizeLow;
            }
            return there == aheadBytes;
        },
        30s));
    server_->release("/ahead/part0.dat");
    // Every download dialog shown from here to the end, by its source line.
    std::set<std::string> seen;
    int status = -1;
    for (int round = 0; round < 3000 && status < 0; ++round) {
        run.findWindow(
            [&](HWND w) {
                // A dialog shows only once its source line is set; a closing one reads
                // as empty.
                const std::string source =
                    GetDlgItem(w, kSourceLine) ? itemText(w, kSourceLine) : "";
                if (!source.empty()) seen.insert(source);
                return false;
            },
            10ms);
        status = run.waitExit(10ms);
    }
    EXPECT_EQ(status, 0);
    for (const std::string& name : names) EXPECT_TRUE(test::fileExists(mod.at(name))) << name;
    EXPECT_EQ(test::listFiles(mod.path().string()).size(), names.size());
    for (const std::string& source : seen) EXPECT_EQ(source, "part0.dat from 127.0.0.1");
}

TEST_F(WinProgram, AnsweringYesWritesTheLinksAndAnAbortedDownloadKeepsTheOldFile) {
    test::ScratchFolder mod;
    test::ScratchFolder desktop;
    MovedDesktop movedDesktop(desktop.path().string());
    for (const char* name : {"one.txt", "two.txt", "three.txt", "fine.txt"}) {
        test::writeFile(mod.at(name), std::string("old ") + name + "\n");
    }
    const std::string body = pattern(256 * 1024, 'x');
    for (const char* path : {"/files/one.txt", "/files/two.txt", "/files/three.txt"}) {
        server_->set(path, Route{body, 8 * 1024, 10, 64 * 1024});
    }
    server_->set("/files/fine.txt", Route{"fine, new\n"});
    const std::string size = std::to_string(body.size());
    serveIndex({{"/files/one.txt", "one.txt", size},
                {"/files/two.txt", "two.txt", size},
                {"/files/three.txt", "three.txt", size},
                {"/files/fine.txt", "fine.txt", "10"}});

    ProgramRun run(program_, mod.path().string());
    ASSERT_TRUE(run.started()) << program_;
    answer(run, IDYES);

    abortHeld(run, "/files/one.txt", "one.txt", [](HWND d) { clickButton(d, IDCANCEL); });
    abortHeld(run, "/files/two.txt", "two.txt",
              [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); });
    abortHeld(run, "/files/three.txt", "three.txt",
              [](HWND d) { PostMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0); });

    // Entries that were not brought up to date make the exit status 1.
    EXPECT_EQ(run.waitExit(120s), 1);
    EXPECT_EQ(test::listFiles(mod.path().string()),
              (std::vector<std::string>{"fine.txt", "one.txt", "three.txt", "two.txt"}));
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        EXPECT_EQ(test::readFile(mod.at(name)), std::string("old ") + name + "\n");
    }
    EXPECT_EQ(test::readFile(mod.at("fine.txt")), "fine, new\n");

    EXPECT_EQ(
        test::listFiles(desktop.path().string()),
        (std::vector<std::string>{"Brakkel Documentation.lnk", "Check For Brakkel Updates.lnk",
                                  "Play Brakkel Mod.lnk", "Play Original PK.lnk",
                                  "Run Brakkel Dedicated Server.lnk"}));
    std::string error;
    test::LinkReadBack update;
    ASSERT_TRUE(test::readLink(desktop.at("Check For Brakkel Updates.lnk"), update, error))
        << error;
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, update.path.c_str(), -1,
                             program_.c_str(), -1),
              CSTR_EQUAL)
        << update.path;
    EXPECT_TRUE(update.arguments.empty());
    test::LinkReadBack mod1;
    ASSERT_TRUE(test::readLink(desktop.at("Play Brakkel Mod.lnk"), mod1, error)) << error;
    EXPECT_EQ(mod1.arguments, "-lscripts torvane.pak");
    EXPECT_NE(mod1.path.find("Painkiller.exe"), std::string::npos) << mod1.path;
}

// A second start while one updates the same folder says why in an error box, ends
// with status 2 and changes nothing; the first one finishes its work.
TEST_F(WinProgram, ASecondStartInTheSameFolderSaysSoAndEnds) {
    test::ScratchFolder mod;
    test::writeFile(mod.at("one.txt"), "old one\n");
    const std::string body = pattern(64 * 1024, 'y');
    server_->set("/files/one.txt", Route{body, 8 * 1024, 10, 16 * 1024});
    serveIndex({{"/files/one.txt", "one.txt", std::to_string(body.size())}});

    ProgramRun first(program_, mod.path().string());
    ASSERT_TRUE(first.started()) << program_;
    answer(first, IDNO);
    ASSERT_TRUE(server_->waitHeld("/files/one.txt", 60s));

    ProgramRun second(program_, mod.path().string());
    ASSERT_TRUE(second.started()) << program_;
    const std::string busy =
        "Another Quellwind is updating this folder. Nothing was changed; start it again when "
        "that one has finished.";
    HWND box = second.findWindow(
        [&](HWND w) { return GetDlgItem(w, IDOK) && messageBoxText(w) == busy; }, 60s);
    ASSERT_TRUE(box) << "no error box came up";
    EXPECT_EQ(windowText(box), "Quellwind");
    clickButton(box, IDOK);
    EXPECT_EQ(second.waitExit(60s), 2);
    EXPECT_EQ(test::readFile(mod.at("one.txt")), "old one\n");

    server_->release("/files/one.txt");
    EXPECT_EQ(first.waitExit(120s), 0);
    EXPECT_TRUE(test::readFile(mod.at("one.txt")) == body);
    EXPECT_FALSE(test::fileExists(mod.at(".quellwind\\lock")));
}

TEST_F(WinProgram, ReleaseAddsFoldersAndAFileInTheWayShowsTheErrorBox) {
    test::ScratchFolder mod;
    test::ScratchFolder desktop;
    MovedDesktop movedDesktop(desktop.path().string());
    test::writeFile(mod.at("Docs"), "a file of the player's\n");
    const std::string ruins = pattern(20000, 'r');
    server_->set("/files/dm_ruins.mpk", Route{ruins});
    server_->set("/files/guide.txt", Route{"guide\n"});
    server_->set("/files/readme.txt", Route{"readme\n"});
    serveIndex(
        {{"/files/dm_ruins.mpk", "Maps\\DM_Ruins\\dm_ruins.mpk", std::to_string(ruins.size())},
         {"/files/guide.txt", "Docs\\Guide\\guide.txt", "6"},
         {"/files/readme.txt", "readme.txt", "7"}});

    ProgramRun run(program_, mod.path().string());
    ASSERT_TRUE(run.started()) << program_;
    answer(run, IDNO);

    // Docs is a file, so Docs\Guide cannot be made: the download dialog cannot create
    // its target and says so in its error box (string 131).
    const std::string opening = "An error occured while opening the file to be downloaded";
    HWND box = run.findWindow(
        [&](HWND w) {
            return GetDlgItem(w, IDOK) && messageBoxText(w).find(opening) != std::string::npos;
        },
        60s);
    ASSERT_TRUE(box) << "no error box came up";
    EXPECT_EQ(windowText(box), "Quellwind");
    EXPECT_TRUE(std::regex_match(messageBoxText(box), std::regex(opening + R"(, Error:\d+)")))
        << messageBoxText(box);
    clickButton(box, IDOK);

    EXPECT_EQ(run.waitExit(120s), 1);
    EXPECT_EQ(test::listFiles(mod.path().string()),
              (std::vector<std::string>{"Docs", "Maps/DM_Ruins/dm_ruins.mpk", "readme.txt"}));
    EXPECT_TRUE(test::readFile(mod.at("Maps\\DM_Ruins\\dm_ruins.mpk")) == ruins);
    EXPECT_EQ(test::readFile(mod.at("readme.txt")), "readme\n");
    EXPECT_EQ(test::readFile(mod.at("Docs")), "a file of the player's\n");
}

}  // namespace
}  // namespace qw::e2e
