// The progress model and the dialog's loop without a window: what a window is shown,
// in which order, and which handler each event reaches.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RecordingView.h"
#include "dialog/DialogLoop.h"
#include "dialog/ProgressModel.h"

namespace qw {
namespace {

// Notes the events and wakes nobody, so states stay waiting in the model until a test takes them
// or hands the loop an event.
class Posts : public DialogPost {
  public:
    void Post(DialogEvent event) override { events.push_back(event); }
    std::vector<DialogEvent> events;
};

// The recording tells a new status line by the change in statusCount and not by its text, which is
// how the repeated "Busy" line counts twice.
TEST(ProgressModel, EveryStatusLineReachesTheWindowInOrderRepeatsIncluded) {
    Posts posts;
    ProgressModel model(posts);
    test::ModelRecording shown(model);
    model.transferStatus("Connecting");
    model.transferStatus("Connected");
    model.transferConnected();
    model.transferStatus("Busy, asking again in 2 s");
    model.transferStatus("Busy, asking again in 2 s");
    model.transferStatus("Retrieving the file");
    EXPECT_EQ(shown.record().statuses,
              (std::vector<std::string>{"Connecting", "Connected", "Busy, asking again in 2 s",
                                        "Busy, asking again in 2 s", "Retrieving the file"}));
    EXPECT_TRUE(shown.record().animationPlaying);
}

// Three states yield two StateChanged posts: "a" posts, the length finds "a" still waiting and
// posts nothing, and "b" posts again because the states were taken in between.
TEST(ProgressModel, WakesTheWindowOnceForWaitingStatesAndPostsDoneLast) {
    Posts posts;
    ProgressModel model(posts);
    model.transferStatus("a");
    model.transferLength(4096);
    model.transferLength(4096);  // shows nothing new: no state
    EXPECT_EQ(model.takeStates().size(), 2u);
    model.transferStatus("b");
    // True means failed. The end adds no state of its own, so "b" is the one state left to take.
    model.transferDone(true);
    EXPECT_EQ(posts.events,
              (std::vector<DialogEvent>{DialogEvent::StateChanged, DialogEvent::StateChanged,
                                        DialogEvent::DoneFailed}));
    const std::vector<DownloadState> left = model.takeStates();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].status, "b");
    // A state is a full picture, not a change: the one made for "b" still carries the range set
    // earlier, 4096 / 1024 = 4.
    EXPECT_EQ(left[0].barUpper, 4u);
}

// A controller that notes its calls and asks what the test tells it to.
class Controller : public DialogController {
  public:
    // The loop needs the controller to be built, so the controller holds a reference to the
    // caller's pointer, which is filled in afterwards.
    Controller(ProgressModel& model, DialogLoop*& loop) : model_(model), loop_(loop) {}
    bool OnInitDialog() override {
        calls.push_back("init");
        model_.openAnimation();
        if (!initBox.empty()) loop_->ShowErrorBox(initBox);
        if (endAtInit) loop_->EndDialog(IDCANCEL_RESULT);
        return true;
    }
    void OnCancel() override {
        calls.push_back("cancel");
        // Does not end the dialog: the model makes a state with Cancel disabled, and the end waits
        // for the done event.
        model_.aborting();
    }
    bool OnClose() override {
        calls.push_back("close");
        return closeByDefault;
    }
    long OnDownloadDone(unsigned long failed, long) override {
        calls.push_back(failed ? "done failed" : "done");
        // DoneFailed arrives with a nonzero `failed` and ends with 2; Done arrives with 0 and ends
        // with 1.
        loop_->EndDialog(failed ? IDCANCEL_RESULT : IDOK_RESULT);
        return 0;
    }
    void OnDestroy() override { calls.push_back("destroy"); }

    std::vector<std::string> calls;
    std::string initBox;
    bool endAtInit = false, closeByDefault = false;

  private:
    ProgressModel& model_;
    DialogLoop*& loop_;
};

// Writes states, boxes and the end into one list, so that their order relative to each other can
// be compared.
class Window : public DialogWindow {
  public:
    void Show(const DownloadState& state) override {
        shown.push_back("state " + state.status + (state.cancelEnabled ? "" : " no-cancel"));
    }
    void ShowErrorBox(const std::string& text) override { shown.push_back("box " + text); }
    void EndDialog(int result) override { shown.push_back("end " + std::to_string(result)); }
    std::vector<std::string> shown;
};

struct LoopRun {
    std::vector<std::string> calls, shown;
    // What Deliver() returned, one entry per event.
    std::vector<bool> defaultCloses;
};

// Opens a loop, has the transfer report `statuses` and delivers `events`.
LoopRun runLoop(const std::vector<std::string>& statuses, const std::vector<DialogEvent>& events,
                const std::function<void(Controller&)>& setup = {}) {
    // These posts are not fed to the loop; the test picks the events and their order itself, such
    // as a done event ahead of the wake-up.
    Posts posts;
    ProgressModel model(posts);
    DialogLoop* loopAt = nullptr;
    Controller controller(model, loopAt);
    if (setup) setup(controller);
    DialogLoop loop(controller, model);
    // Must come before Opened(), because OnInitDialog() may use the pointer.
    loopAt = &loop;
    Window window;
    LoopRun run;
    loop.Opened(window);
    // No event has been delivered yet, so these states wait in the model until the first one is.
    for (const std::string& status : statuses) model.transferStatus(status);
    for (DialogEvent event : events) run.defaultCloses.push_back(loop.Deliver(event, window));
    loop.Closed();
    run.calls = controller.calls;
    run.shown = window.shown;
    return run;
}

// One event brings out all waiting states: "a" and "b" both appear before the handler's effect,
// even when DoneFailed overtakes the wake-up. The late StateChanged then shows nothing after "end
// 2". In the last case the first Cancel disables the button, so the second reaches no handler.
TEST(DialogLoop, HandsEachEventToItsHandlerAfterTheStatesBeforeIt) {
    const struct {
        const char* name;
        std::vector<DialogEvent> events;
        std::vector<std::string> calls, shown;
    } cases[] = {
        {"done",
         {DialogEvent::StateChanged, DialogEvent::Done},
         {"init", "done", "destroy"},
         {"state ", "state a", "state b", "end 1"}},
        {"done before the wake-up is taken",
         {DialogEvent::DoneFailed, DialogEvent::StateChanged},
         {"init", "done failed", "destroy"},
         {"state ", "state a", "state b", "end 2"}},
        {"a second Cancel, once the button is disabled",
         {DialogEvent::Cancel, DialogEvent::Cancel, DialogEvent::Done},
         {"init", "cancel", "done", "destroy"},
         {"state ", "state a", "state b", "state Aborting transfer no-cancel", "end 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoopRun run = runLoop({"a", "b"}, c.events);
        EXPECT_EQ(run.calls, c.calls);
        EXPECT_EQ(run.shown, c.shown);
    }
}

// Cancel and Done are delivered after the end was asked for, and neither appears among the calls;
// "destroy" still does, since closing is separate from ending.
TEST(DialogLoop, AnEndAskedAtInitFollowsItsMessageBoxAndEndsTheEvents) {
    const LoopRun run = runLoop({}, {DialogEvent::Cancel, DialogEvent::Done}, [](Controller& c) {
        c.initBox = "no file";
        c.endAtInit = true;
    });
    EXPECT_EQ(run.calls, (std::vector<std::string>{"init", "destroy"}));
    EXPECT_EQ(run.shown, (std::vector<std::string>{"state ", "box no file", "end 2"}));
}

TEST(DialogLoop, AClosePassesOnWhetherTheDefaultCloseFollows) {
    for (bool byDefault : {false, true}) {
        const LoopRun run = runLoop({}, {DialogEvent::Close},
                                    [byDefault](Controller& c) { c.closeByDefault = byDefault; });
        EXPECT_EQ(run.defaultCloses, std::vector<bool>{byDefault});
    }
}

}  // namespace
}  // namespace qw
