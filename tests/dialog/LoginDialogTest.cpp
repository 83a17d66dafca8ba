// The WinInet client's own login prompt: with no login prompt given, a 401 brings up
// WinInet's real login dialog (InternetErrorDlg). A thread of the test finds that
// dialog among this process's windows and fills it in or cancels it, as a user would.
// Needs an X display under Wine.
#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RecordingView.h"
#include "dialog/HttpDownloadDlg.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"

namespace qw {
namespace {

const char kNoValidHttp[] = "Failed to receive a valid HTTP response from the server";
const std::string kFile = "the protected file";

std::string reply(int status, const std::string& content, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) +
           " Whatever\r\nContent-Length: " + std::to_string(content.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + content;
}

// "user:secret" in Base64.
const char kCredentials[] = "\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n";

// Every request without the right credentials gets 401 for `realm`.
test::LoopbackServer::Responder basicAuth(const std::string& realm) {
    return [realm](const std::string& head) {
        if (head.find(kCredentials) != std::string::npos) return reply(200, kFile);
        return reply(401, "login first", "WWW-Authenticate: Basic realm=\"" + realm + "\"\r\n");
    };
}

std::string textOf(HWND window) {
    char text[512] = "";
    DWORD_PTR length = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 5000, &length);
    return text;
}

std::string classOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// A visible dialog box of this process, or null.
HWND findOwnDialog() {
    struct Search {
        DWORD process;
        HWND found;
    } search{GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == s->process && IsWindowVisible(window) && classOf(window) == "#32770") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct DialogSeen {
    int shown = 0;  // dialogs that appeared during the download
    bool found = false;
    bool userField = false;
    bool passwordField = false;
    std::vector<std::string> texts;  // of every control
};

// Watches for the login dialog on its own thread until the download has ended, then
// types into it and presses OK, or presses Cancel. A dialog it cannot fill in, one
// that comes after `timeout`, and any second one are cancelled, so that no run waits
// for a user.
class LoginDialogDriver {
  public:
    LoginDialogDriver(bool give, std::chrono::seconds timeout)
        : thread_([this, give, timeout] { drive(give, timeout); }) {}
    ~LoginDialogDriver() { finish(); }

    // Called once the download has returned.
    const DialogSeen& finish() {
        downloadEnded_ = true;
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

  private:
    void drive(bool give, std::chrono::seconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!downloadEnded_) {
            HWND dialog = findOwnDialog();
            if (!dialog) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            ++seen_.shown;
            answer(dialog, give && std::chrono::steady_clock::now() < until);
            // Let it close before looking again.
            for (int i = 0; i < 100 && IsWindow(dialog) && IsWindowVisible(dialog); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void answer(HWND dialog, bool give) {
        if (seen_.found) {
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            return;
        }
        seen_.found = true;

        HWND user = nullptr;
        HWND password = nullptr;
        for (HWND child = GetWindow(dialog, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
            seen_.texts.push_back(textOf(child));
            const std::string name = classOf(child);
            const LONG style = GetWindowLongA(child, GWL_STYLE);
            if (_stricmp(name.c_str(), "Edit") == 0) {
                if (style & ES_PASSWORD) {
                    if (!password) password = child;
                } else if (!user) {
                    user = child;
                }
            } else if (_stricmp(name.c_str(), "Button") == 0 &&
                       ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX ||
                        (style & BS_TYPEMASK) == BS_CHECKBOX)) {
                // Nothing of this test may be saved in the Wine prefix.
                SendMessageTimeoutA(child, BM_SETCHECK, BST_UNCHECKED, 0, SMTO_ABORTIFHUNG, 5000,
                                    nullptr);
            }
        }
        seen_.userField = user != nullptr;
        seen_.passwordField = password != nullptr;
        int button = IDCANCEL;
        if (give && user && password) {
            SendMessageTimeoutA(user, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("user"),
                                SMTO_ABORTIFHUNG, 5000, nullptr);
            SendMessageTimeoutA(password, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("secret"),
                                SMTO_ABORTIFHUNG, 5000, nullptr);
            button = IDOK;
        }
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    }

    std::atomic<bool> downloadEnded_{false};
    DialogSeen seen_;
    std::thread thread_;
};

struct Outcome {
    int result = 0;
    std::string failure;
    bool fileExists = false;
    std::string content;
    DialogSeen dialog;
};

class RealLoginDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        char display[256];
        if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display))
            GTEST_SKIP()
                << "no X display for WinInet's login dialog (set DISPLAY, e.g. to an Xvfb)";
    }

    Outcome run(const std::string& url, bool give) {
        HttpClientOptions options;  // no login prompt: the client's own dialog asks
        options.connectTimeoutMs = 20000;
        options.receiveTimeoutMs = 20000;
        auto client = createHttpClient(options);
        test::RecordingView view;
        Outcome outcome;
        const std::string path = scratch.at("target.bin");
        LoginDialogDriver driver(give, std::chrono::seconds(30));
        {
            FetchPlan request;
            request.url = url;
            request.targetPath = path;
            CHttpDownloadDlg dialog(view, *client, systemFileSystem(), std::move(request));
            outcome.result = dialog.DoModal();
            outcome.failure = dialog.FailureText();
        }
        outcome.dialog = driver.finish();
        outcome.fileExists = test::fileExists(path);
        if (outcome.fileExists) outcome.content = test::readFile(path);
        return outcome;
    }

    static bool showsText(const DialogSeen& seen, const std::string& part) {
        for (const std::string& text : seen.texts)
            if (text.find(part) != std::string::npos) return true;
        return false;
    }

    test::ScratchFolder scratch;
};

// WinInet keeps a login it was given for the rest of the process, so the cancelled
// dialog comes first (and each case has its own realm and server).
TEST_F(RealLoginDialog, CancelledDialogFailsAndDeletesTheFile) {
    test::LoopbackServer server(basicAuth("cancelled realm"));
    const Outcome o = run(server.url("/protected.bin"), false);
    ASSERT_TRUE(o.dialog.found) << "no login dialog appeared";
    EXPECT_EQ(o.dialog.shown, 1);
    EXPECT_TRUE(showsText(o.dialog, "cancelled realm"));
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.failure, kNoValidHttp);
    EXPECT_FALSE(o.fileExists);
    EXPECT_EQ(server.lastRequestHead().find(kCredentials), std::string::npos);
}

TEST_F(RealLoginDialog, FilledInDialogResendsWithTheLogin) {
    test::LoopbackServer server(basicAuth("given realm"));
    const Outcome o = run(server.url("/protected.bin"), true);
    ASSERT_TRUE(o.dialog.found) << "no login dialog appeared";
    ASSERT_TRUE(o.dialog.userField && o.dialog.passwordField)
        << "no user name or password field in the dialog";
    EXPECT_EQ(o.dialog.shown, 1);
    EXPECT_TRUE(showsText(o.dialog, "given realm"));
    EXPECT_EQ(o.result, IDOK_RESULT) << o.failure;
    EXPECT_EQ(o.failure, "");
    EXPECT_EQ(o.content, kFile);
    // The first request went without credentials, the one after the dialog with them.
    const std::vector<std::string> requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_NE(server.lastRequestHead().find(kCredentials), std::string::npos);
}

}  // namespace
}  // namespace qw
