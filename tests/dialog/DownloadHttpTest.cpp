// Whole downloads through the platform's real HTTP client against loopback servers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "RecordingView.h"
#include "dialog/DialogDownloader.h"
#include "dialog/HttpDownloadDlg.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Sha256.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestFiles.h"
#include "transfer/TransferTexts.h"

namespace qw {
namespace {

using test::RecordingView;

// Each character depends on its index alone, so the same size gives the same text and body(40) is
// a prefix of body(100). The i / 13 term shifts the alphabet step every 13 bytes: index 0 gives
// 'a', 1 gives 'h', 13 gives 'o'. The pattern thus repeats after 169 bytes instead of 26, which
// makes lost or repeated pieces show up in a comparison.
std::string body(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return text;
}

// 307217 bytes, a multiple of neither 1024 nor the 4000 of chunked(), so the rounding to KiB and
// the short last chunk are both exercised.
const std::string kFile = body(300 * 1024 + 17);

// `extra` must be made of complete header lines, each with its own "\r\n", because the "\r\n"
// after it ends the head. The length is taken from `content`, so tests that need a false length
// write their response out by hand.
std::string reply(int status, const std::string& content, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) +
           " Whatever\r\nContent-Length: " + std::to_string(content.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + content;
}

std::string chunked(const std::string& content) {
    std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    char size[16];
    // Chunk sizes go out in hexadecimal: kFile becomes 76 chunks headed "fa0" and a last one of
    // 3217 bytes headed "c91". Empty content skips the loop and leaves just the zero chunk that
    // ends the body.
    for (std::size_t offset = 0; offset < content.size(); offset += 4000) {
        const std::size_t n = std::min<std::size_t>(4000, content.size() - offset);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size + content.substr(offset, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// The update server of these tests: a few fixed routes.
class TestServer {
  public:
    TestServer() : raw_([this](const std::string& head) { return answer(head); }) {}

    std::string url(const std::string& path) const { return raw_.url(path); }
    // Looks in the head of the latest request, so a test must ask before it starts another
    // download. The "\r\n" in the key keeps a name from matching inside another header or in the
    // request line. The match is case-sensitive, and a missing header gives the same empty string
    // as an empty one.
    std::string lastHeader(const std::string& name) const {
        const std::string head = raw_.lastRequestHead();
        const std::string key = "\r\n" + name + ": ";
        const std::string::size_type at = head.find(key);
        if (at == std::string::npos) return std::string();
        const std::string::size_type start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }

  private:
    // The path is what stands between the first two spaces of the request line: "GET /file.bin
    // HTTP/1.1" gives "/file.bin". Routes are compared as a whole, except for the /status/ prefix.
    std::string answer(const std::string& head) {
        const std::string::size_type pathStart = head.find(' ') + 1;
        const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
        if (path == "/file.bin") return reply(200, kFile);
        if (path == "/dir/small.txt") return reply(200, "small");
        if (path == "/chunked") return chunked(kFile);
        if (path == "/empty") return reply(200, "");
        if (path.rfind("/status/", 0) == 0) {
            // Skips the 8 characters of "/status/", so "/status/404" gives 404. What follows has
            // to be a number, as std::stoi throws otherwise.
            const int status = std::stoi(path.substr(8));
            // A 204 response has no body by definition, so it is written without the length and
            // text that reply() would add.
            if (status == 204) return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
            return reply(status, "not the file");
        }
        if (path == "/auth") {
            // Accepts the one header value that belongs to the login CannedLogin gives. Any other
            // request gets the challenge, including a first one without credentials, and that
            // challenge is what leads the client to ask.
            if (head.find("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n") != std::string::npos)
                return reply(200, "the protected file");
            return reply(401, "login first", "WWW-Authenticate: Basic realm=\"updates\"\r\n");
        }
        if (path == "/redirect")
            return reply(302, "moved", "Location: " + url("/dir/small.txt") + "\r\n");
        return reply(404, "no such file");
    }

    test::LoopbackServer raw_;
};

// Stands in for the user at the login prompt: it gives one fixed login or declines, and keeps the
// number of questions and the kind of the last one for the test to check.
class CannedLogin : public LoginPrompt {
  public:
    explicit CannedLogin(bool give) : give_(give) {}
    bool askLogin(const LoginQuestion& question, std::string& user,
                  std::string& password) override {
        ++asked;
        proxy = question.proxy;
        if (!give_) return false;
        user = "user";
        password = "secret";
        return true;
    }
    int asked = 0;
    // Starts as true so that a later false can only come from a question that was really asked for
    // the server's own login.
    bool proxy = true;

  private:
    bool give_;
};

// Everything a test checks after a run, copied out because the dialog, the view and the client are
// gone once run() returns.
struct Outcome {
    int result = 0;
    RecordingView::Record record;
    std::string failure;
    std::string sourceUrl;
    std::string shownFileName;
    bool fileOpenAfterRun = false;
    bool fileExists = false;
    // Stays empty when there is no file, so an empty string alone does not tell an empty file from
    // a missing one; `fileExists` does.
    std::string content;
};

class Download : public ::testing::Test {
  protected:
    // Runs one dialog from start to end with a new client and view. The client is built from
    // `options` at the time of the call, so a test has to change them first. Runs within one test
    // share the scratch folder, and with the default name they also share the target file.
    Outcome run(const std::string& url,
                const std::function<void(CHttpDownloadDlg&, RecordingView&)>& setup = {},
                const std::string& target = "target.bin",
                const std::function<void(FetchPlan&)>& moreRequest = {}) {
        auto client = createHttpClient(options);
        RecordingView view;
        Outcome outcome;
        const std::string path = scratch.at(target);
        {
            FetchPlan request;
            request.url = url;
            request.targetPath = path;
            // Called after the URL and path are set, so it can add to them or replace them. It
            // must come before the dialog is built, which takes the request over by move.
            if (moreRequest) moreRequest(request);
            CHttpDownloadDlg dialog(view, *client, systemFileSystem(), std::move(request));
            // The hooks have to be in place before DoModal, since that call returns only when the
            // dialog has ended.
            if (setup) setup(dialog, view);
            outcome.result = dialog.DoModal();
            outcome.failure = dialog.FailureText();
            outcome.sourceUrl = dialog.SourceUrl();
            outcome.shownFileName = dialog.ShownFileName();
            // Has to be read while the dialog still exists. The block then ends its life before
            // the file is looked at, so the checks below see what is left on disk after its
            // destructor has run.
            outcome.fileOpenAfterRun = dialog.TargetFileOpen();
        }
        outcome.record = view.record();
        outcome.fileExists = test::fileExists(path);
        if (outcome.fileExists) outcome.content = test::readFile(path);
        return outcome;
    }

    // True if a status with exactly this text was shown at some time during the run; its place in
    // the sequence does not count.
    static bool showed(const Outcome& outcome, const std::string& status) {
        for (const std::string& s : outcome.record.statuses)
            if (s == status) return true;
        return false;
    }

    // GoogleTest builds a new fixture object for each test, so server, folder and options never
    // carry over from one test to the next.
    TestServer server;
    test::ScratchFolder scratch;
    HttpClientOptions options;
};

const char kNoValidHttp[] = "Failed to receive a valid HTTP response from the server";
// This text and the next are beginnings: an error text follows the colon. Tests add
// errorCodeText() where the code is fixed, and compare just the beginning where it may vary.
const char kReadFailed[] = "An error occurred while downloading the file, Error:";
const char kConnectFailed[] = "An error occurred connecting to the server, Error:";

TEST_F(Download, WholeFileWithLengthReportsEveryPhase) {
    const Outcome o = run(server.url("/file.bin"));
    EXPECT_EQ(o.result, IDOK_RESULT);
    EXPECT_EQ(o.content, kFile);
    EXPECT_EQ(o.failure, "");
    EXPECT_EQ(o.record.source, "file.bin from 127.0.0.1");
    // The range is in KiB rounded to the nearest, the position in KiB rounded down. For 307217
    // bytes both give 300, so the bar ends exactly full.
    EXPECT_EQ(o.record.rangeUpper, (kFile.size() + 512) / 1024);
    EXPECT_EQ(o.record.position, kFile.size() / 1024);
    EXPECT_EQ(o.record.caption, "Quellwind - 100% of file.bin Completed");
    EXPECT_TRUE(showed(o, "Connecting to 127.0.0.1"));
    EXPECT_TRUE(showed(o, "Connected to 127.0.0.1"));
    ASSERT_GE(o.record.statuses.size(), 2u);
    EXPECT_EQ(o.record.statuses[o.record.statuses.size() - 2], "Getting file information");
    EXPECT_EQ(o.record.statuses.back(), "Retrieving the file");
    EXPECT_TRUE(o.record.animationOpen);
    EXPECT_FALSE(o.record.animationPlaying);  // stopped by the done message
    EXPECT_EQ(o.record.doneMessages, 1);
    EXPECT_EQ((std::vector<std::string>{"init", "done", "destroy"}), o.record.order);
    EXPECT_EQ(server.lastHeader("User-Agent"), "Quellwind");
    EXPECT_EQ(server.lastHeader("Accept"), "*/*");
    // Either header is enough to show that the request asks for a fresh copy; joining the two
    // values fails the check only when both are missing.
    EXPECT_NE(server.lastHeader("Cache-Control") + server.lastHeader("Pragma"), "");
}

TEST_F(Download, BodiesWithoutLengthOrWithoutBytesComplete) {
    Outcome o = run(server.url("/chunked"));
    EXPECT_EQ(o.result, IDOK_RESULT);
    EXPECT_EQ(o.content, kFile);
    // Without an announced length there is nothing to measure against: no range is set, the
    // caption keeps its plain title and no time left is shown.
    EXPECT_EQ(o.record.rangeCalls, 0);
    EXPECT_EQ(o.record.caption, "Quellwind");
    EXPECT_EQ(o.record.timeLeft, "");

    o = run(server.url("/empty"));
    EXPECT_EQ(o.result, IDOK_RESULT);
    EXPECT_TRUE(o.fileExists);
    EXPECT_EQ(o.content, "");
}

TEST_F(Download, StatusesOtherThan200FailAndDeleteTheTarget) {
    // 204 and 206 are success codes in HTTP, but neither stands for the whole file, so they must
    // end like 404 and 500.
    for (const char* status : {"404", "500", "204", "206"}) {
        SCOPED_TRACE(status);
        const Outcome o = run(server.url(std::string("/status/") + status));
        EXPECT_EQ(o.result, IDCANCEL_RESULT);
        EXPECT_EQ(o.failure, kNoValidHttp);
        EXPECT_FALSE(o.fileExists);
        EXPECT_TRUE(o.record.doneFailed);
        EXPECT_TRUE(o.record.errorBoxes.empty());
    }
    // A status that is not a number at all has to end in the same way as a wrong one.
    test::LoopbackServer raw("HTTP/1.1 abc OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const Outcome o = run("http://127.0.0.1:" + std::to_string(raw.port()) + "/x");
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.failure, kNoValidHttp);
    EXPECT_FALSE(o.fileExists);
}

TEST_F(Download, LoginIsAskedOnceAndItsAnswerDecides) {
    // Refused first: WinInet keeps a login it was given for the rest of the process.
    auto refused = std::make_shared<CannedLogin>(false);
    options.loginPrompt = refused;
    Outcome o = run(server.url("/auth"));
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.failure, kNoValidHttp);
    EXPECT_FALSE(o.fileExists);
    // One question in all: after the refusal the 401 is taken as the final answer, and the dialog
    // does not ask again.
    EXPECT_EQ(refused->asked, 1);

    auto given = std::make_shared<CannedLogin>(true);
    options.loginPrompt = given;
    o = run(server.url("/auth"));
    EXPECT_EQ(o.result, IDOK_RESULT);
    EXPECT_EQ(o.content, "the protected file");
    EXPECT_EQ(given->asked, 1);
    EXPECT_FALSE(given->proxy);

    // Credentials given by the owner need no question.
    o = run(server.url("/auth"), {}, "target.bin", [](FetchPlan& request) {
        request.loginName = "user";
        request.loginPassword = "secret";
    });
    EXPECT_EQ(o.result, IDOK_RESULT);
    EXPECT_EQ(o.content, "the protected file");
    // `given` is still the installed prompt, so its count would rise to 2 if this run had asked.
    EXPECT_LE(given->asked, 1);
}

TEST_F(Download, RedirectIsFollowedAndShown) {
    const Outcome o = run(server.url("/redirect"));
    EXPECT_EQ(o.result, IDOK_RESULT);
    EXPECT_EQ(o.content, "small") << o.failure;
    EXPECT_TRUE(showed(o, "Redirecting to " + server.url("/dir/small.txt")));
}

TEST_F(Download, TruncatedBodyIsAReadFailure) {
    // 100 bytes are announced, 40 are sent and the connection closes. The end of the connection
    // must not pass for the end of the file.
    test::LoopbackServer raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" +
                             body(40));
    const Outcome o = run("http://127.0.0.1:" + std::to_string(raw.port()) + "/x");
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.failure.rfind(kReadFailed, 0), 0u) << o.failure;
    EXPECT_FALSE(o.fileExists);
}

// 4 GiB + 40 bytes announced, 40 sent: counted in 32 bits the length would be 40 and
// the file complete.
TEST_F(Download, LengthsBeyondFourGigabytesAreNotCutTo32Bits) {
    test::LoopbackServer raw(
        "HTTP/1.1 200 OK\r\nContent-Length: 4294967336\r\nConnection: close\r\n\r\n" + body(40));
    const Outcome o = run("http://127.0.0.1:" + std::to_string(raw.port()) + "/x");
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    // 4294967336 bytes, rounded to KiB, are 4194304. A length cut to 32 bits would be 40 and give
    // a range of 0.
    EXPECT_EQ(o.record.rangeUpper, 4194304u);
    EXPECT_EQ(o.record.caption, "Quellwind");
    EXPECT_FALSE(o.fileExists);
}

TEST_F(Download, SilentServersTimeOut) {
    options.receiveTimeoutMs = 800;
    {
        // The head and 10 of 100 bytes arrive, then nothing more. Since the response has begun,
        // the time-out counts as a read failure; the server below, which sends nothing, leads to
        // the connect failure instead.
        test::LoopbackServer headersOnly(
            "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body(10), 20000);
        const Outcome o = run("http://127.0.0.1:" + std::to_string(headersOnly.port()) + "/x");
        EXPECT_EQ(o.result, IDCANCEL_RESULT);
        EXPECT_EQ(o.failure, kReadFailed + errorCodeText(12002));
        EXPECT_FALSE(o.fileExists);
    }
    {
        test::LoopbackServer nothing("", 20000);
        const Outcome o = run("http://127.0.0.1:" + std::to_string(nothing.port()) + "/x");
        EXPECT_EQ(o.result, IDCANCEL_RESULT);
        // WinInet under Wine reports a silent peer at this point as an aborted connection.
        EXPECT_EQ(o.failure.rfind(kConnectFailed, 0), 0u) << o.failure;
        EXPECT_FALSE(o.fileExists);
    }
}

TEST_F(Download, SizeLimitsRefuseLengthsAndBodiesPastThem) {
    const char kWrongSize[] = "The file on the server does not have the expected size";
    struct Case {
        const char* name;
        std::string reply;
        // With `exact` false this is a cap that the size may reach but not pass: 100 bytes pass a
        // limit of 100, 101 do not. With `exact` true the size must equal it, so 99 fails too, and
        // a limit of 0 asks for an empty file.
        std::uint64_t limit;
        bool exact;
        bool complete;
    } cases[] = {
        {"a length within the cap", reply(200, body(100)), 100, false, true},
        {"a length past the cap", reply(200, body(101)), 100, false, false},
        {"a body without length past the cap", chunked(body(5000)), 4096, false, false},
        {"a body without length within the cap", chunked(body(4096)), 4096, false, true},
        {"exactly the listed size", reply(200, body(100)), 100, true, true},
        {"shorter than listed", reply(200, body(99)), 100, true, false},
        {"a length of 10 GB for 100 bytes",
         "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nConnection: close\r\n\r\n" +
             body(300 * 1024),
         100, true, false},
        {"nothing listed, nothing sent", reply(200, ""), 0, true, true},
    };
    // The chunked cases announce no length, so their size shows only while reading; 4096 bytes
    // come as chunks of 4000 and 96 and just fit. The 10 GB case must fail with the size text, not
    // the read failure its short body would otherwise cause. A completed case leaves target.bin
    // behind, so a refused one after it also shows that the older file does not survive.
    for (const Case& c : cases) {
        test::LoopbackServer raw(c.reply);
        const Outcome o = run("http://127.0.0.1:" + std::to_string(raw.port()) + "/x", {},
                              "target.bin", [&](FetchPlan& request) {
                                  request.sizeLimit = c.limit;
                                  request.exactSize = c.exact;
                              });
        EXPECT_EQ(o.result, c.complete ? IDOK_RESULT : IDCANCEL_RESULT) << c.name;
        EXPECT_EQ(o.failure, c.complete ? "" : kWrongSize) << c.name;
        EXPECT_EQ(o.fileExists, c.complete) << c.name;
    }
}

TEST_F(Download, TransfersBelowThePaceAreCutOff) {
    // 1 KiB/s over 1 s; a receive time-out that alone would never end the trickle.
    options.lowSpeedBytesPerSecond = 1024;
    options.lowSpeedSeconds = 1;
    test::LoopbackServer routed;
    test::Route trickle;
    // 40 bytes at one per 100 ms are about 10 bytes a second, far below the 1024 asked for. Each
    // pause is short, so a time-out that starts again with every byte would let the body run its
    // full 4 seconds.
    trickle.body = body(40);
    trickle.chunk = 1;
    trickle.pauseMs = 100;
    routed.set("/trickle", trickle);
    test::Route steady;
    steady.body = body(12 * 1024);
    steady.chunk = 2048;
    steady.pauseMs = 250;  // 8 KiB/s for 1.5 s
    routed.set("/steady", steady);
    // The head itself a byte at a time.
    test::Route slowHead = trickle;
    slowHead.trickleHead = true;
    routed.set("/slow-head", slowHead);

    Outcome o = run(routed.url("/trickle"));
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    // The same code as for the silent servers above: being too slow is reported as a time-out. The
    // slow head below gets the connect text because no complete response has arrived by then.
    EXPECT_EQ(o.failure, kReadFailed + errorCodeText(12002));
    EXPECT_FALSE(o.fileExists);

    o = run(routed.url("/slow-head"));
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.failure, kConnectFailed + errorCodeText(12002));
    EXPECT_FALSE(o.fileExists);

    o = run(routed.url("/steady"));
    EXPECT_EQ(o.result, IDOK_RESULT) << o.failure;
    EXPECT_EQ(o.content, steady.body);
}

// An abort at one of these four points is no failure: there is no failure text, and the done
// message is not marked as failed. The target was already created, so it stays behind, empty and
// still open when DoModal returns.
TEST_F(Download, AbortBeforeTheRequestLeavesTheEmptyFileOpen) {
    for (WorkerPoint point : {WorkerPoint::SessionOpened, WorkerPoint::CallbackInstalled,
                              WorkerPoint::Connected, WorkerPoint::RequestOpened}) {
        SCOPED_TRACE(static_cast<int>(point));
        const Outcome o =
            run(server.url("/file.bin"), [point](CHttpDownloadDlg& d, RecordingView&) {
                d.SetPointHook([&d, point](WorkerPoint at) {
                    // The hook is called at every point the worker passes, so it has to pick out
                    // the one under test.
                    if (at == point) d.RequestAbort();
                });
            });
        EXPECT_EQ(o.result, IDCANCEL_RESULT);
        EXPECT_EQ(o.failure, "");
        EXPECT_FALSE(o.record.doneFailed);
        EXPECT_TRUE(o.fileOpenAfterRun);
        EXPECT_TRUE(o.fileExists);
        EXPECT_EQ(o.content, "");
    }
}

TEST_F(Download, CancelDuringReadingDeletesTheFile) {
    // Makes the hook act on the first piece alone, as it is called again for every later one. It
    // is captured by reference and therefore declared outside the run that uses it.
    std::atomic<bool> cancelled{false};
    const Outcome o = run(server.url("/file.bin"), [&](CHttpDownloadDlg& d, RecordingView& view) {
        d.SetPointHook([&view, &cancelled](WorkerPoint at) {
            // After the first piece of the body, however much of it that was.
            if (at == WorkerPoint::ChunkRead && !cancelled.exchange(true)) {
                view.PostCancel();
                // The worker goes on until it sees the flag the Cancel command raises.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    });
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.failure, "");
    EXPECT_FALSE(o.fileExists);
    EXPECT_TRUE(o.record.cancelDisabled);
    EXPECT_TRUE(showed(o, "Aborting transfer"));
}

// The cancel arrives when all bytes are already written. The result is then Cancel although the
// file is complete and kept, so a caller cannot conclude from Cancel that no file exists.
TEST_F(Download, LateCancelGivesCancelWithACompleteFile) {
    const Outcome o = run(server.url("/file.bin"), [](CHttpDownloadDlg&, RecordingView& view) {
        view.cancelJustBeforeDone = true;
    });
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.content, kFile);
}

TEST_F(Download, CloseBeforeTheEndActsAsCancel) {
    const Outcome o = run(server.url("/file.bin"), [](CHttpDownloadDlg& d, RecordingView& view) {
        d.SetPointHook([&view](WorkerPoint at) {
            if (at == WorkerPoint::RequestOpened) {
                // Closing the window goes the way of the Cancel button, which the disabled button
                // shows. The pause gives the dialog time to handle the message before the worker
                // sends the request.
                view.PostClose();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    });
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_TRUE(o.record.cancelDisabled);
}

TEST_F(Download, UrlsAreRetriedWithHttpOrRefused) {
    Outcome o = run(server.url("/dir/small.txt").substr(7));
    EXPECT_EQ(o.result, IDOK_RESULT);
    EXPECT_EQ(o.sourceUrl, server.url("/dir/small.txt"));
    EXPECT_EQ(o.shownFileName, "small.txt");

    o = run(":80/x", {}, "other.bin");
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.sourceUrl, "http://:80/x");
    EXPECT_FALSE(o.fileExists);
    EXPECT_TRUE(o.record.errorBoxes.empty());
    EXPECT_EQ(o.record.doneMessages, 0);

    // The shown name is what follows the last slash, so "/dir/" gives an empty one, while the bare
    // root keeps its "/". The server answers both with 404, which does not matter here: the names
    // come from the URL.
    o = run(server.url("/dir/"));
    EXPECT_EQ(o.shownFileName, "");
    EXPECT_EQ(o.record.source, " from 127.0.0.1");
    o = run(server.url("/"));
    EXPECT_EQ(o.shownFileName, "/");

    // Unlike ":80/x", this URL is well formed and gets as far as the connection, so it ends with a
    // failure text.
    o = run("ftp://127.0.0.1:1/x", {}, "ftp.bin");
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.failure, kConnectFailed + errorCodeText(12006));
    EXPECT_FALSE(o.fileExists);
}

TEST_F(Download, HttpsToAPlainServerFailsToConnect) {
    options.receiveTimeoutMs = 3000;
    // Limits the wait in case client and server each expect the other to speak, since the server
    // does not understand a TLS greeting.
    options.connectTimeoutMs = 3000;
    test::LoopbackServer plain("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    const Outcome o = run("https" + plain.url("/file.bin").substr(4));
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    EXPECT_EQ(o.failure.rfind(kConnectFailed, 0), 0u) << o.failure;
    EXPECT_FALSE(o.fileExists);
}

TEST_F(Download, TargetThatCannotBeCreatedShowsTheBox) {
    const Outcome o = run(server.url("/file.bin"), {}, "missing/folder/target.bin");
    EXPECT_EQ(o.result, IDCANCEL_RESULT);
    // An ASSERT, because the lines below read element 0, which does not exist if no box was shown.
    ASSERT_EQ(o.record.errorBoxes.size(), 1u);
    EXPECT_EQ(o.record.errorBoxes[0].rfind(
                  "An error occured while opening the file to be downloaded, Error:", 0),
              0u);
    // The text must go on after the colon, which shows that an error description was added.
    EXPECT_NE(o.record.errorBoxes[0].back(), ':');
    EXPECT_EQ(o.record.doneMessages, 0);
}

TEST_F(Download, DialogDownloaderMapsTheResultAndKeepsTheFailure) {
    auto client = createHttpClient(options);
    // The factory gives every dialog a view of its own, while the client is shared by all
    // downloads of this object.
    DialogDownloader downloader([] { return std::make_unique<RecordingView>(); }, *client,
                                systemFileSystem());
    std::string sunk;
    downloader.setFailureSink([&sunk](const std::string& text) { sunk = text; });
    EXPECT_EQ(downloader.download(server.url("/dir/small.txt"), scratch.at("a.txt")),
              DownloadResult::Ok);
    EXPECT_EQ(downloader.lastFailureText(), "");
    EXPECT_EQ(downloader.download(server.url("/status/404"), scratch.at("b.txt")),
              DownloadResult::Cancel);
    EXPECT_EQ(downloader.lastFailureText(), kNoValidHttp);
    // The sink receives the same text that lastFailureText() keeps.
    EXPECT_EQ(sunk, kNoValidHttp);
}

// Hashes the whole string in one update, so a match also shows that the pieces in which a download
// arrives do not change the digest.
Sha256Digest sha256Of(const std::string& bytes) {
    std::unique_ptr<Sha256> hasher = createSha256();
    hasher->update(bytes.data(), bytes.size());
    return hasher->finish();
}

TEST_F(Download, ExpectedHashIsCheckedAsTheBytesArrive) {
    Sha256Digest wrong = sha256Of(kFile);
    // Flips a single bit in the last of the 32 bytes, so a comparison that stopped early would
    // take this digest for the right one.
    wrong[31] ^= 1;
    struct Case {
        const char* name;
        std::string path;
        Sha256Digest expected;
        int result;
        bool kept;
    };
    const Case cases[] = {
        {"matching, with length", "/file.bin", sha256Of(kFile), IDOK_RESULT, true},
        {"matching, chunked", "/chunked", sha256Of(kFile), IDOK_RESULT, true},
        {"matching, empty", "/empty", sha256Of(""), IDOK_RESULT, true},
        {"another file's hash", "/file.bin", wrong, IDCANCEL_RESULT, false},
        {"empty against a file's hash", "/empty", sha256Of(kFile), IDCANCEL_RESULT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(server.url(c.path), {}, "target.bin",
                              [&](FetchPlan& request) { request.expected = c.expected; });
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.fileExists, c.kept);
        if (c.kept) {
            EXPECT_EQ(o.content, c.path == "/empty" ? "" : kFile);
        }
        // A mismatch is no transfer failure: there is no failure text to show.
        EXPECT_EQ(o.failure, "");
        // The dialog still reports a mismatch as a failed end, which is how it differs from a run
        // without failure text that succeeded.
        EXPECT_EQ(o.record.doneFailed, !c.kept);
    }

    auto client = createHttpClient(options);
    DialogDownloader downloader([] { return std::make_unique<RecordingView>(); }, *client,
                                systemFileSystem());
    std::string sunk;
    downloader.setFailureSink([&sunk](const std::string& text) { sunk = text; });
    const Sha256Digest right = sha256Of("small");
    EXPECT_EQ(downloader.download(server.url("/dir/small.txt"), scratch.at("c.txt"), &right),
              DownloadResult::Ok);
    EXPECT_EQ(test::readFile(scratch.at("c.txt")), "small");
    // The dialog gives IDCANCEL for a mismatch and for a failed transfer alike; the downloader
    // tells them apart. With a 404 the result stays Cancel even though a hash was given, because
    // there is no file to compare.
    EXPECT_EQ(downloader.download(server.url("/dir/small.txt"), scratch.at("d.txt"), &wrong),
              DownloadResult::Mismatch);
    EXPECT_FALSE(test::fileExists(scratch.at("d.txt")));
    EXPECT_EQ(downloader.download(server.url("/status/404"), scratch.at("e.txt"), &right),
              DownloadResult::Cancel);
    EXPECT_EQ(sunk, kNoValidHttp);
}

TEST_F(Download, APassOfManyFilesKeepsOneConnection) {
    // One dialog per file, each with its own session, connection and request handles,
    // as the update pass runs them: the connection outlives them all.
    test::LoopbackServer routed;
    for (int i = 0; i < 30; ++i) {
        test::Route route;
        // Sizes run from 2000 to 2029 bytes, so a response written to the wrong target would show
        // in the comparison.
        route.body = body(2000 + static_cast<std::size_t>(i));
        routed.set("/files/" + std::to_string(i), route);
    }
    auto client = createHttpClient(options);
    DialogDownloader downloader([] { return std::make_unique<RecordingView>(); }, *client,
                                systemFileSystem());
    for (int i = 0; i < 30; ++i) {
        const std::string target = scratch.at("f" + std::to_string(i));
        ASSERT_EQ(downloader.download(routed.url("/files/" + std::to_string(i)), target),
                  DownloadResult::Ok)
            << i;
        EXPECT_EQ(test::readFile(target), body(2000 + static_cast<std::size_t>(i)));
    }
    // Holds only if each response is read to its end and neither side closes, which is why these
    // routes do not use reply() with its "Connection: close".
    EXPECT_EQ(routed.connections(), 1);
}

}  // namespace
}  // namespace qw
