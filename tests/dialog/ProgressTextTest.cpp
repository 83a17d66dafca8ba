/*
 * Checks the numbers and texts a download dialog shows: first the plain formatting functions, then
 * a progress model fed with received byte counts, then a dialog whose handlers are called
 * directly. Time is a plain counter, `now`, which the model reads through its tick source, so a
 * test decides how many milliseconds pass between two reports. The states made by those reports
 * wait in the model until record() gathers them. A transfer has to be started before it is
 * reported on, since the range and the start tick come from there.
 */
#include <gtest/gtest.h>

#include "RecordingView.h"
#include "dialog/HttpDownloadDlg.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "transfer/TransferTexts.h"

namespace qw {
namespace {

// Rates are given in KB: below 1 they turn into bytes (0.5 * 1024 = 512), below 10 they keep two
// decimals, and above that none. The unit is picked before rounding, hence "10.00 KB/Sec" for
// 9.999 and "1024.0 KB" for 1048575 bytes. Sizes have no unit above MB.
TEST(ProgressText, RateSizeAndTimeFormats) {
    const struct {
        double rate;
        const char* text;
    } rates[] = {{0.5, "512 Bytes/Sec"}, {0.0, "0 Bytes/Sec"}, {3.5731, "3.57 KB/Sec"},
                 {1.0, "1.00 KB/Sec"},   {12.6, "13 KB/Sec"},  {9.999, "10.00 KB/Sec"}};
    for (const auto& r : rates) EXPECT_EQ(rateText(r.rate), r.text) << r.rate;

    const struct {
        std::uint64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 Bytes"},
                 {1023, "1023 Bytes"},
                 {1024, "1.0 KB"},
                 {1048575, "1024.0 KB"},
                 {1048576, "1.00 MB"},
                 {3355443, "3.20 MB"},
                 {4294967295u, "4096.00 MB"},
                 {5368709120u, "5120.00 MB"}};
    for (const auto& s : sizes) EXPECT_EQ(formatSize(s.bytes), s.text) << s.bytes;

    // Minutes are not turned into hours (3600 gives "60 min"), and a remainder of zero seconds is
    // left out.
    const struct {
        std::uint32_t seconds;
        const char* text;
    } times[] = {{0, "0 sec (1023 Bytes of 1.00 MB copied)"},
                 {59, "59 sec (1023 Bytes of 1.00 MB copied)"},
                 {60, "1 min (1023 Bytes of 1.00 MB copied)"},
                 {61, "1 min 1 sec (1023 Bytes of 1.00 MB copied)"},
                 {125, "2 min 5 sec (1023 Bytes of 1.00 MB copied)"},
                 {3600, "60 min (1023 Bytes of 1.00 MB copied)"}};
    for (const auto& t : times)
        EXPECT_EQ(timeLeftText(1048576, 1023, t.seconds), t.text) << t.seconds;
}

// The members are built in the order they are declared: the model needs the posts and the view
// needs the model, so that order has to stay.
class ProgressDisplay : public ::testing::Test {
  protected:
    ProgressDisplay() : client(createHttpClient()), model(posts), view(model) {
        model.setTickSource([this] { return now; });
    }

    // Starts a transfer of `length` bytes (or of unknown length) at tick `now`.
    void start(bool lengthKnown, std::uint64_t length) {
        progress = TransferProgress{};
        progress.lengthKnown = lengthKnown;
        progress.totalLength = length;
        // Both ticks start at `now`, so the first refresh of the rate is measured from the start
        // of the transfer.
        progress.startTick = progress.lastUpdateTick = now;
        if (lengthKnown) model.setProgressRange(length);
    }

    std::unique_ptr<HttpClient> client;
    test::IgnoredPosts posts;
    ProgressModel model;
    test::ModelRecording view;
    TransferProgress progress;
    std::uint32_t now = 5000;
};

// 1536 / 1024 is 1.5: the upper bound rounds up to 2 while the position rounds down to 1. The
// caption has two spaces because no file name was set, and the rate stays empty because the clock
// did not move.
TEST_F(ProgressDisplay, BarOfA1536ByteFileEndsHalfFullAtHundredPercent) {
    start(true, 1536);
    model.reportProgress(progress, 1024);
    model.reportProgress(progress, 1536);
    const auto r = view.record();
    EXPECT_EQ(r.rangeUpper, 2u);
    EXPECT_EQ(r.position, 1u);
    EXPECT_EQ(r.caption, "Quellwind - 100% of  Completed");
    EXPECT_EQ(r.rate, "");
}

// 102400 / 1024 gives 100 steps, and a report per 1024 bytes moves the bar by one.
TEST_F(ProgressDisplay, BarOf100KilobytesReachesItsUpperBound) {
    start(true, 102400);
    for (std::uint32_t received = 1024; received <= 102400; received += 1024)
        model.reportProgress(progress, received);
    const auto r = view.record();
    EXPECT_EQ(r.rangeUpper, 100u);
    EXPECT_EQ(r.position, 100u);
    EXPECT_EQ(progress.lastPercent, 100);
}

TEST_F(ProgressDisplay, LargeFilesKeepAProportionalThirtyTwoBitRange) {
    start(true, 200u * 1024 * 1024);
    model.reportProgress(progress, 100u * 1024 * 1024);
    const auto r = view.record();
    EXPECT_EQ(r.rangeUpper, 204800u);
    EXPECT_EQ(r.position, 102400u);
}

// The bar counts in units of 1024 bytes, so 6 GiB becomes 6291456 and still fits 32 bits. The
// percentage is cut, not rounded up: 5 / 6 is 83.3.
TEST_F(ProgressDisplay, FilesBeyondFourGigabytesCountInSixtyFourBits) {
    const std::uint64_t gib = 1024ull * 1024 * 1024;
    start(true, 6 * gib);
    now += 2000;
    model.reportProgress(progress, 5 * gib);
    const auto r = view.record();
    EXPECT_EQ(r.rangeUpper, 6291456u);
    EXPECT_EQ(r.position, 5242880u);
    EXPECT_EQ(r.caption, "Quellwind - 83% of  Completed");
    // 5 GiB in 2 s leaves 1 GiB for 0.4 s.
    EXPECT_EQ(r.timeLeft, "0 sec (5120.00 MB of 6144.00 MB copied)");
}

// The caption follows a report at once, while rate and time wait. At exactly 1000 ms nothing is
// shown; at 1001 ms 5000 / 1001 gives 5.00, so a KB in the rate is 1000 bytes, whereas the sizes
// divide by 1024 (5000 bytes are 4.9 KB). The report 500 ms later comes too soon for a refresh.
TEST_F(ProgressDisplay, RateAndTimeLeftRefreshOnlyAfterMoreThanASecond) {
    start(true, 10000);
    now += 1000;
    model.reportProgress(progress, 2000);
    EXPECT_EQ(view.record().rate, "");
    EXPECT_EQ(view.record().caption, "Quellwind - 20% of  Completed");
    now += 1;  // 1001 ms after the start: 5000 bytes in 1001 ms
    model.reportProgress(progress, 5000);
    auto r = view.record();
    EXPECT_EQ(r.rate, "5.00 KB/Sec");
    EXPECT_EQ(r.timeLeft, "1 sec (4.9 KB of 9.8 KB copied)");
    now += 500;
    model.reportProgress(progress, 9000);
    EXPECT_EQ(view.record().timeLeft, r.timeLeft);
}

// A known length of zero is treated like an unknown one, as there is no percentage of nothing. The
// rate needs no length: 4096 bytes in 2000 ms make 2.05.
TEST_F(ProgressDisplay, UnknownOrZeroLengthShowsOnlyTheRate) {
    for (bool known : {false, true}) {
        start(known, 0);
        now += 2000;
        model.reportProgress(progress, 4096);
        const auto r = view.record();
        EXPECT_EQ(r.caption, "Quellwind");
        EXPECT_EQ(r.position, 0u);
        EXPECT_EQ(r.timeLeft, "");
        EXPECT_EQ(r.rate, "2.05 KB/Sec");
    }
}

// What a view that stays on the screen shows once the dialog is done: the size and
// the average rate over the whole transfer, for a completed download only.
TEST_F(ProgressDisplay, ACompletedDownloadHandsTheViewItsSizeAndAverageRate) {
    // The average is bytes per millisecond: 3145728 / 2000 = 1572.9, shown as 1573. With no time
    // elapsed it counts as one millisecond, so 300 bytes give 300. The cancelled case reports no
    // failure, so the cancel alone must keep the size and rate away.
    const struct {
        const char* name;
        std::uint64_t length;
        std::uint32_t milliseconds;
        unsigned long failed;
        bool cancelled;
        const char* size;
        const char* rate;
    } cases[] = {
        {"3 MB in 2 s", 3145728, 2000, 0, false, "3.00 MB", "1573 KB/Sec"},
        {"300 bytes within one tick", 300, 0, 0, false, "300 Bytes", "300 KB/Sec"},
        {"failed", 3145728, 2000, 1, false, "", ""},
        {"cancelled", 3145728, 2000, 0, true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is never run; its handlers are called from here and `fresh` reads the states
        // straight from its model.
        test::RecordingView window;
        CHttpDownloadDlg done(window, *client, systemFileSystem(), FetchPlan{});
        test::ModelRecording fresh(done.Progress());
        done.SetTickSource([this] { return now; });
        progress = TransferProgress{};
        progress.lengthKnown = true;
        progress.totalLength = c.length;
        progress.startTick = progress.lastUpdateTick = now;
        done.Progress().reportProgress(progress, c.length / 2);
        now += c.milliseconds;
        done.Progress().reportProgress(progress, c.length);
        if (c.cancelled) done.OnCancel();
        done.OnDownloadDone(c.failed, 0);
        EXPECT_EQ(fresh.record().finishedSize, c.size);
        EXPECT_EQ(fresh.record().finishedRate, c.rate);
    }
}

}  // namespace
}  // namespace qw
