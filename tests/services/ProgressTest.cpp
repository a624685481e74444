/*
 * Tests the progress trackers, their dialogs and the thread wrapper, first as plain arithmetic
 * with hand-fed times, then with real windows. In the dialog tests RunModal runs the work on
 * another thread while a timer polls the tracker and refreshes the window. A tick observer copies
 * what the window shows into the fixture's fields, and the work waits on those copies before its
 * next step. Button presses from the work are queued to the window's own thread. The last part
 * covers suspended and self-deleting threads.
 */
#include "app/ui/ProgressWindow.h"
#include "services/MultithreadProgressDlg.h"
#include "services/ProgressTracker.h"
#include "services/Thread.h"
#include "tests/support/TestEnv.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits on the calling (worker) thread until `done` holds; false after a generous deadline.
template <class Pred> bool WaitFor(Pred done) {
    // The steady clock keeps the limit at 20 seconds even if the system time is changed during the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The condition is tested before the deadline, so one that already holds returns true without
    // sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Shows the real dialogs with a short timer and records what each tick showed.
class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstallProgressDialogs();
        SetProgressPollInterval(15);
        // The observer runs at each tick, while the work reads the results from another thread, so
        // single values are atomics and the list of texts is guarded by the mutex.
        ProgressWindowBase::SetTickObserver([this](ProgressWindowBase& w) {
            window = &w;
            shownBar = w.Bar()->value();
            // Set but never cleared here, so one visible tick is remembered after the window has
            // closed.
            if (w.isVisible())
                wasVisible = true;
            std::lock_guard lock(mutex);
            statuses.push_back(w.StatusLabel()->text().toStdString());
            cancelEnabled = w.CancelButton()->isEnabled();
        });
    }
    void TearDown() override {
        // The observer captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        ProgressWindowBase::SetTickObserver({});
        SetProgressPollInterval(0);
        SetProgressPresenter(nullptr);
    }
    bool WaitForBar(int bar) {
        return WaitFor([&] { return shownBar.load() == bar; });
    }

    // Stays null until the first tick, which lets a test tell "no dialog at all" from "a dialog
    // that stayed hidden".
    std::atomic<ProgressWindowBase*> window{nullptr};
    // Starts at -1, a value the tests never wait for, so WaitForBar(0) succeeds only after a real
    // tick has shown 0.
    std::atomic<int> shownBar{-1};
    std::atomic<bool> wasVisible{false};
    std::atomic<bool> cancelEnabled{true};
    std::mutex mutex;
    std::vector<std::string> statuses;
};

} // namespace

TEST(ProgressTracker, NestedRangesShareTheOuterStep) {
    CProgressTracker t;
    t.PushRange(4);
    t.Advance(1);
    EXPECT_DOUBLE_EQ(t.GetPosition(), 0.25);
    t.Advance(1);
    ASSERT_DOUBLE_EQ(t.GetPosition(), 0.5); // base 0.25, step 0.25, one step done... of the outer range of 4
    // The inner range fills just one step of the outer one, 0.5 to 0.75, so each of its four steps
    // is worth 0.25 / 4 = 0.0625.
    t.PushRange(4);
    for (int i = 1; i <= 4; ++i) {
        t.Advance(1);
        EXPECT_DOUBLE_EQ(t.GetPosition(), 0.5 + 0.0625 * i);
    }
    t.PopRange();
    EXPECT_DOUBLE_EQ(t.GetPosition(), 0.75); // unchanged until the next publish
    // The outer range has not counted the nested work yet. This step does so and lands on the same
    // 0.75, so a caller advances once after popping without making the bar jump.
    t.Advance(1);
    EXPECT_DOUBLE_EQ(t.GetPosition(), 0.75);
    EXPECT_EQ(t.RangeDepth(), 1);
    t.PopRange();
    t.PopRange(); // a stray pop changes nothing
    EXPECT_EQ(t.RangeDepth(), 0);

    // A range of no steps counts as one instead of dividing by zero.
    CProgressTracker z;
    z.PushRange(0);
    z.Advance(1);
    EXPECT_DOUBLE_EQ(z.GetPosition(), 1.0);

    z.SetStatusText("Pass 2");
    EXPECT_EQ(z.GetStatusText(), "Pass 2");
    z.Reset();
    EXPECT_EQ(z.GetStatusText(), "");
    EXPECT_DOUBLE_EQ(z.GetPosition(), 1.0); // published before the numbers are cleared
    // With no range open a step has no size, so the published position stays where it was.
    z.Advance(1);
    EXPECT_DOUBLE_EQ(z.GetPosition(), 1.0);
    z.PushRange(2);
    EXPECT_DOUBLE_EQ(z.GetPosition(), 1.0);
}

TEST(ProgressTracker, TimesAreEstimatedOnlyAboveOnePercent) {
    CProgressTracker t;
    // Exactly one percent is still too little for an estimate, although the bar already shows 0.01
    // * 1000 = 10.
    t.SetPosition(0.01);
    auto v = t.TickAt(3'725'000); // 1 h 2 min 5 s
    EXPECT_EQ(v.bar, 10);
    EXPECT_EQ(v.elapsed, "01:02:05");
    EXPECT_EQ(v.total, "00:00:00");
    EXPECT_EQ(v.remaining, "00:00:00");

    t.SetPosition(0.25);
    // The time is cut to 10 whole seconds before the estimate: 10 / 0.25 = 40 in total and 40 - 10
    // = 30 left. Dividing the full 10.999 seconds would give 43.
    v = t.TickAt(10'999);
    EXPECT_EQ(v.bar, 250);
    EXPECT_EQ(v.elapsed, "00:00:10");
    EXPECT_EQ(v.total, "00:00:40");
    EXPECT_EQ(v.remaining, "00:00:30");

    // Falling back under the threshold keeps the last estimate.
    t.SetPosition(0.005);
    v = t.TickAt(12'000);
    EXPECT_EQ(v.total, "00:00:40");
    EXPECT_EQ(v.bar, 5);
    EXPECT_FALSE(v.done);
    // Hours do not wrap at a day or at two digits: 360059 seconds give 100 hours and 59 seconds.
    EXPECT_EQ(CProgressDlg::FormatDuration(100 * 3600 + 59), "100:00:59");
}

TEST(ProgressTracker, RunsWithoutADialogAndPassesErrorsBack) {
    SetProgressPresenter(nullptr);
    int data = 5;
    CProgressTracker t(
        [](CProgressTracker* tr, void* d) {
            tr->PushRange(3);
            tr->Advance(3);
            tr->PopRange();
            return *static_cast<int*>(d) * 2;
        },
        &data);
    // The work gets the data pointer given to the constructor, and its return value, 5 * 2,
    // becomes the result of RunModal.
    EXPECT_EQ(t.RunModal(), 10);
    EXPECT_TRUE(t.IsDone());

    CProgressTracker bad([](CProgressTracker*, void*) -> int { throw std::runtime_error("truncated"); });
    // An exception thrown by the work comes out of RunModal, so the caller can handle it like one
    // from a direct call.
    EXPECT_THROW(bad.RunModal(), std::runtime_error);
}

// The steps live apart from the event loop; a tracker still serves the program thread's events at each step.
TEST(ProgressTracker, StepsOnTheProgramThreadServeItsEvents) {
    CProgressTracker t;
    bool served = false;
    // A zero timer fires only when events are processed. The test runs no event loop itself, so
    // the flag can be set only from inside Advance.
    QTimer::singleShot(0, [&served] { served = true; });
    t.Advance();
    EXPECT_TRUE(served);
}

TEST_F(DialogFixture, WorkerMovesTheBarThroughNestedRangesAndCancelReachesIt) {
    std::vector<int> seen;
    CProgressTracker tracker([&](CProgressTracker* t, void*) -> int {
        t->SetStatusText("Reading records");
        t->PushRange(2);
        // The bar changes only when the window polls, so each wait needs a tick that has seen the
        // latest position. The first outer step gives 500, and each inner step then adds 500 / 4 =
        // 125: 625, 875, 1000.
        EXPECT_TRUE(WaitForBar(0));
        t->Advance(1);
        EXPECT_TRUE(WaitForBar(500));
        t->PushRange(4);
        t->Advance(1);
        EXPECT_TRUE(WaitForBar(625));
        t->Advance(2);
        EXPECT_TRUE(WaitForBar(875));
        t->Advance(1);
        t->PopRange();
        t->Advance(1);
        EXPECT_TRUE(WaitForBar(1000));
        t->PopRange();
        EXPECT_FALSE(t->IsCancelled());
        // Press Cancel the way a person would, through the dialog's own button.
        EXPECT_TRUE(WaitFor([&] { return window.load() != nullptr; }));
        // A widget may be used only on its own thread, so the click is queued to run there instead
        // of being called from the work.
        QMetaObject::invokeMethod(window.load()->CancelButton(), "click", Qt::QueuedConnection);
        EXPECT_TRUE(WaitFor([&] { return t->IsCancelled(); }));
        // The dialog stays up until the work returns; the button is off after the first press.
        EXPECT_TRUE(WaitFor([&] { return !cancelEnabled.load(); }));
        return 42;
    });
    // Cancelling only raises a flag for the work to look at. The work still ends by itself and its
    // result is still delivered.
    EXPECT_EQ(tracker.RunModal(), 42);
    EXPECT_TRUE(tracker.IsCancelled());
    EXPECT_TRUE(wasVisible.load());
    std::lock_guard lock(mutex);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Reading records");
}

TEST_F(DialogFixture, ShortWorkNeverShowsTheDialog) {
    // The work returns long before the first 200 ms poll, so the window has no occasion to appear.
    SetProgressPollInterval(200);
    CProgressTracker tracker([](CProgressTracker*, void*) { return 7; });
    EXPECT_EQ(tracker.RunModal(), 7);
    EXPECT_FALSE(wasVisible.load());
    // A window was made and ticked at least once, so the check above means it stayed hidden, not
    // that it was missing.
    ASSERT_NE(window.load(), nullptr);
}

TEST_F(DialogFixture, NoDialogWhenTheRunIsNotShown) {
    CProgressTracker tracker(
        [](CProgressTracker* t, void*) {
            t->Advance(1);
            return 3;
        },
        nullptr, false);
    // The false passed to the constructor suppresses the window even though the fixture has
    // installed the dialogs.
    EXPECT_EQ(tracker.RunModal(), 3);
    EXPECT_EQ(window.load(), nullptr);
}

TEST(ProgressWindow, StatusLineEnterAndCancel) {
    CProgressTracker tracker;
    ProgressWindow w(tracker);
    EXPECT_EQ(w.windowTitle(), " Please Wait");
    EXPECT_EQ(w.StatusLabel()->text(), "Please Wait...");
    EXPECT_EQ(w.Bar()->maximum(), 1000);

    // Neither Enter key may press the Cancel button, or a stray key would abort the run.
    QTest::keyClick(&w, Qt::Key_Return);
    QTest::keyClick(&w, Qt::Key_Enter);
    EXPECT_FALSE(tracker.IsCancelled());

    w.CancelButton()->click();
    EXPECT_TRUE(tracker.IsCancelled());
    EXPECT_FALSE(w.CancelButton()->isEnabled());
}

TEST(MultithreadProgress, OverallPositionCountsItemsAndWorkerShares) {
    CMultithreadProgressDlg dlg;
    dlg.CreateWithTrackers(2, 10, {}, nullptr);
    ASSERT_EQ(dlg.GetWorkerCount(), 2);
    // Valid indexes are 0 and 1; one past the end gives null.
    EXPECT_EQ(dlg.GetTracker(2), nullptr);
    for (int i = 0; i < 3; ++i)
        dlg.AddItemDone();
    dlg.GetTracker(1)->SetStatusText("Page 4"); // publishes the tracker's own position, 0
    // Positions are set after the status text, which would otherwise publish 0 over them. The
    // overall value is then (3 + 0.5 + 0.25) / 10 = 0.375, and 3 seconds / 0.375 gives a total of
    // 8.
    dlg.GetTracker(0)->SetPosition(0.5);
    dlg.GetTracker(1)->SetPosition(0.25);
    EXPECT_DOUBLE_EQ(dlg.OverallPosition(), 0.375);
    const auto v = dlg.TickMultiAt(3000);
    EXPECT_EQ(v.overall.bar, 375);
    EXPECT_EQ(v.overall.total, "00:00:08");
    EXPECT_EQ(v.overall.status, ""); // the dialog's own line is never set
    EXPECT_EQ(v.workerBars, (std::vector<int>{500, 250}));
    EXPECT_EQ(v.workerStatus[1], "Page 4");

    dlg.CancelAll();
    EXPECT_TRUE(dlg.IsCancelled());
    EXPECT_TRUE(dlg.GetTracker(0)->IsCancelled());
    EXPECT_TRUE(dlg.GetTracker(1)->IsCancelled());

    CMultithreadProgressDlg none;
    none.CreateWithTrackers(1, 0, {}, nullptr);
    // With no items there is nothing to divide by, and the position is 0.
    EXPECT_DOUBLE_EQ(none.OverallPosition(), 0.0);
}

TEST(MultithreadProgress, FourWorkersGrowTheDialogEvenly) {
    CMultithreadProgressDlg zero, four;
    zero.CreateWithTrackers(0, 1, {}, nullptr);
    four.CreateWithTrackers(4, 1, {}, nullptr);
    MultithreadProgressWindow w0(zero), w4(four);
    // Each worker adds 50 pixels of height, and the window moves up by half the growth, 100 for
    // four workers, so its centre stays in place.
    EXPECT_EQ(w4.height() - w0.height(), 200);
    EXPECT_EQ(w0.y() - w4.y(), 100);
    EXPECT_EQ(w4.WorkerFrame()->height() - w0.WorkerFrame()->height(), 200);
    EXPECT_EQ(w4.CancelButton()->y() - w0.CancelButton()->y(), 200);
    const QRect frame = w4.WorkerFrame()->geometry();
    EXPECT_EQ(w4.WorkerBar(1)->geometry(),
              QRect(frame.left() + 10, frame.top() + 90, frame.width() - 20, 20));
    EXPECT_EQ(w4.WorkerLabel(1)->geometry().top(), frame.top() + 70);
}

TEST_F(DialogFixture, MultiBarRunWithWorkerThreadsAndCancelAll) {
    CMultithreadProgressDlg dlg;
    dlg.CreateWithTrackers(
        2, 4,
        [&](CMultithreadProgressDlg* d, void*) -> int {
            std::vector<std::thread> workers;
            for (int i = 0; i < 2; ++i)
                workers.emplace_back([d, i] {
                    CProgressTracker* t = d->GetTracker(i);
                    t->PushRange(2);
                    t->Advance(1);
                    d->AddItemDone();
                    // Holds the tracker at one half until Cancel arrives. If the wait times out,
                    // the worker still ends and the join below returns.
                    WaitFor([&] { return t->IsCancelled(); });
                    t->PopRange();
                });
            // 2 items done, both workers half through their next item: (2 + 0.5 + 0.5) / 4.
            EXPECT_TRUE(WaitForBar(750));
            QMetaObject::invokeMethod(window.load()->CancelButton(), "click", Qt::QueuedConnection);
            // Destroying a std::thread that has not been joined ends the program, so the work
            // joins both before it returns.
            for (auto& w : workers)
                w.join();
            return d->GetItemsDone();
        },
        nullptr);
    EXPECT_EQ(dlg.RunModal(), 2);
    EXPECT_TRUE(dlg.IsCancelled());
    EXPECT_TRUE(wasVisible.load());
}

namespace {
class CountingThread : public CThread {
public:
    CountingThread(std::atomic<int>& runs, std::atomic<bool>* deleted = nullptr)
        : runs_(runs), deleted_(deleted) {}
    ~CountingThread() override {
        // Waits while the derived part still exists: Execute uses runs_, which would be gone by
        // the time the base destructor runs.
        Wait();
        if (deleted_)
            deleted_->store(true);
    }

protected:
    int Execute() override {
        runs_.fetch_add(1);
        return 5;
    }

private:
    std::atomic<int>& runs_;
    std::atomic<bool>* deleted_;
};
} // namespace

TEST(Thread, RunsExecuteSuspendedAndSelfDeleting) {
    EXPECT_EQ(CThread::ThreadFunction(nullptr), 1);

    std::atomic<int> runs{0};
    {
        CountingThread t(runs);
        ASSERT_TRUE(t.Start(true, 256 * 1024));
        // A thread that was already started, even one still suspended, refuses a second start.
        EXPECT_FALSE(t.Start());
        // Gives a thread that wrongly runs at once time to show itself in the counter.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(runs.load(), 0); // held until resumed
        t.Resume();
        t.Wait();
        EXPECT_EQ(runs.load(), 1);
    }

    std::atomic<bool> deleted{false};
    // The object has to be on the heap because it deletes itself. After Start the pointer may
    // dangle, so the test watches the outside flag instead.
    auto* self = new CountingThread(runs, &deleted);
    self->SetAutoDelete(true);
    ASSERT_TRUE(self->Start());
    EXPECT_TRUE(WaitFor([&] { return deleted.load(); }));
    EXPECT_EQ(runs.load(), 2);
}
