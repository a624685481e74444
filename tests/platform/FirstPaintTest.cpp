// Work left until a window's first paint: after the paint, once, at the latest after the fallback time,
// and never for a window that has gone.
#include "platform/ui/FirstPaint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The count is the tests' only evidence of painting: reading it while the work runs shows whether
// a paint came first.
class CountedWindow : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Runs the event loop until `done` or `ms` have passed.
void RunEventsUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    // The predicate is checked before each round of events, and a round is given at most 10 ms, so
    // a condition that is already true returns at once.
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(FirstPaint, WorkRunsOnceAfterTheWindowIsPainted) {
    CountedWindow window;
    window.resize(200, 100);
    // The value -1 means the work never ran, which differs from 0, run before any paint.
    int runs = 0, paintsBeforeRun = -1;
    platform::RunAfterFirstPaint(
        &window,
        [&] {
            ++runs;
            paintsBeforeRun = window.paints;
        },
        60000);
    QApplication::processEvents();
    EXPECT_EQ(runs, 0) << "nothing runs before the window is shown";
    window.show();
    // The wait of 10 s is far below the fallback of 60 s, so a run seen here was started by the
    // paint and not by the timer.
    RunEventsUntil([&] { return runs > 0; }, 10000);
    ASSERT_EQ(runs, 1);
    EXPECT_GE(paintsBeforeRun, 1);
    window.update();
    // A condition that is never true keeps the loop going for the full 100 ms, long enough for the
    // repaint asked for above.
    RunEventsUntil([] { return false; }, 100);
    EXPECT_EQ(runs, 1) << "later paints run nothing again";
}

TEST(FirstPaint, AWindowNeverPaintedRunsTheWorkAfterTheFallbackTime) {
    CountedWindow window;
    int runs = 0;
    QElapsedTimer clock;
    // The clock starts before the request, so the elapsed time checked below cannot come out
    // shorter than the fallback itself.
    clock.start();
    platform::RunAfterFirstPaint(
        &window, [&] { ++runs; }, 50);
    RunEventsUntil([&] { return runs > 0; }, 10000);
    EXPECT_EQ(runs, 1);
    EXPECT_GE(clock.elapsed(), 50);
    EXPECT_EQ(window.paints, 0);
    // A first paint that comes after the fallback must not run the work a second time.
    window.show();
    RunEventsUntil([&] { return window.paints > 0; }, 2000);
    EXPECT_EQ(runs, 1);
}

TEST(FirstPaint, NothingRunsForAWindowThatHasGone) {
    int runs = 0;
    {
        CountedWindow window;
        platform::RunAfterFirstPaint(
            &window, [&] { ++runs; }, 20);
    }
    // The fallback of 20 ms would fall well inside these 100 ms, so a timer that outlived the
    // window would show up in the count.
    RunEventsUntil([] { return false; }, 100);
    EXPECT_EQ(runs, 0);
}
