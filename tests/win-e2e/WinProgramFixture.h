#pragma once
// What the end-to-end tests of Quellwind.exe share: the index they serve, the
// program's controls, and a fixture that answers the question and finds dialogs.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"
#include "tests/win-e2e/E2EFixtures.h"
#include "tests/win-e2e/ProgramDriver.h"

namespace qw::e2e {

using test::LoopbackServer;
using test::Route;

inline constexpr int kStatusLine = 1001, kSourceLine = 1002, kProgressBar = 1003,
                     kTimeLeftLine = 1004, kRateLine = 1005, kBanner = 1006;
inline const char kQuestion[] = "(Re)Create Desktop Icons for Painkiller Shortcuts (Recommended)";

inline std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(QW_E2E_PORT) + path;
}

struct Entry {
    std::string path;  // on the server
    std::string localName;
    std::string size;
};

inline std::string indexText(const std::vector<Entry>& entries) {
    std::string text = "QUELLWIND_HEADER\r\n";
    for (const Entry& e : entries)
        text += url(e.path) + "\r\n" + e.localName + "\r\n" + e.size + "\r\n";
    return text;
}

inline std::string pattern(std::size_t size, char seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + (i * 7919) % 251);
    return data;
}

class WinProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = &e2eServer(); }

    void SetUp() override {
        if (!hasXDisplay()) GTEST_SKIP() << "no X display for the program's windows";
        ASSERT_TRUE(server_->listening()) << "port " << QW_E2E_PORT << " is taken";
        server_->clear();
        program_ = windowsPath(QW_E2E_PROGRAM);
    }

    void serveIndex(const std::vector<Entry>& entries) {
        server_->set("/index.idx", Route{indexText(entries)});
    }

    // Answers the start-up question and checks how it asked.
    void answer(ProgramRun& run, int button) {
        HWND question = run.findQuestion(60s);
        ASSERT_TRUE(question) << "no question came up";
        EXPECT_EQ(windowText(question), "Quellwind");
        EXPECT_EQ(messageBoxText(question), kQuestion);
        clickButton(question, button);
        ASSERT_TRUE(waitFor([&] { return !IsWindow(question); }, 20s));
    }

    // The download dialog whose source line names `fileName`.
    HWND dialogFor(ProgramRun& run, const std::string& fileName) {
        const std::string source = fileName + " from 127.0.0.1";
        return run.findWindow(
            [&](HWND w) {
                return GetDlgItem(w, kSourceLine) && itemText(w, kSourceLine) == source;
            },
            30s);
    }

    // Stops a held transfer with `stop`, checks the dialog turns to aborting, then lets
    // the server go on so the worker notices and the dialog closes.
    void abortHeld(ProgramRun& run, const std::string& path, const std::string& fileName,
                   const std::function<void(HWND)>& stop) {
        ASSERT_TRUE(server_->waitHeld(path, 60s)) << path << " was never fetched";
        HWND dialog = dialogFor(run, fileName);
        ASSERT_TRUE(dialog) << "no dialog for " << fileName;
        // The server holds after a quarter of the body; once the worker has read all of
        // that it waits for more, so it can notice the abort only after the release.
        const std::string quarter = "Quellwind - 25% of " + fileName + " Completed";
        ASSERT_TRUE(waitFor([&] { return windowText(dialog) == quarter; }, 30s))
            << windowText(dialog);
        stop(dialog);
        EXPECT_TRUE(
            waitFor([&] { return itemText(dialog, kStatusLine) == "Aborting transfer"; }, 10s))
            << fileName << " status: " << itemText(dialog, kStatusLine);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)));
        EXPECT_TRUE(IsWindow(dialog)) << fileName << ": the dialog must wait for the worker";
        server_->release(path);
        EXPECT_TRUE(waitFor([&] { return !IsWindow(dialog); }, 30s));
    }

    static inline LoopbackServer* server_ = nullptr;
    std::string program_;
};

}  // namespace qw::e2e
