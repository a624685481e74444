#pragma once
// Long work runs as a work function on a worker thread while the user-interface thread shows a modal
// " Please Wait" dialog. The worker publishes a position (0..1), a status text and a done flag; the dialog
// polls them on its timer and writes the cancel flag. Nothing here touches a widget: the user interface
// installs a ProgressPresenter that shows the dialogs, and without one a run simply waits for its work.
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CProgressTracker;
class CMultithreadProgressDlg;

// What the single- and multi-bar dialogs share: the values handed between the worker and the dialog, and
// the dialog's timer computations.
class CProgressDlg {
public:
    static constexpr int kBarRange = 1000;      // the bar runs from 0 to this
    static constexpr int kPollIntervalMs = 500; // the dialog's timer
    // Below this share of the work the time estimates would be noise, so they are not updated.
    static constexpr double kMinPositionForEstimate = 0.01;

    CProgressDlg();
    virtual ~CProgressDlg();
    CProgressDlg(const CProgressDlg&) = delete;
    CProgressDlg& operator=(const CProgressDlg&) = delete;

    // Worker side.
    void SetPosition(double position) { position_.store(position); }
    double GetPosition() const { return position_.load(); }
    bool IsDone() const { return done_.load(); }

    // User-interface side (any thread may read).
    void Cancel() { cancelled_.store(true); }
    bool IsCancelled() const { return cancelled_.load(); }

    std::string GetStatusText() const;

    // What the dialog shows after one tick of its timer.
    struct TickView {
        int bar = 0;           // 0..kBarRange
        std::string elapsed;   // "Current Time:"
        std::string remaining; // "Remaining time:"
        std::string total;     // "Total time:"
        std::string status;    // the status line
        bool done = false;     // the dialog ends
    };
    // One tick at `elapsedMs` after construction (Tick() uses the clock).
    TickView TickAt(long long elapsedMs);
    TickView Tick();
    long long ElapsedMs() const;

    // "%02i:%02i:%02i" hours, minutes and seconds.
    static std::string FormatDuration(unsigned long long seconds);

    // Where the dialog shows first: the single-bar dialog waits for its first tick, so that short work
    // never shows it at all.
    bool DefersShowing() const { return defersShowing_; }

protected:
    void SetStatus(const std::string& text);
    void MarkDone();
    void ResetDone() { done_.store(false); }
    // The bar and times of a position, updating the remembered time texts.
    TickView TimesFor(double position, long long elapsedMs);
    // Blocks until IsDone(), serving the calling thread's events when it runs the program's event loop.
    void WaitUntilDone();

    bool defersShowing_ = false;

private:
    std::atomic<double> position_{0.0};
    std::atomic<bool> done_{false};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex textMutex_;
    std::string status_;
    std::string remaining_;
    std::string total_;
    std::chrono::steady_clock::time_point start_;
};

// The object a work function receives: nested ranges of steps, a status text and the cancel flag.
class CProgressTracker : public CProgressDlg {
public:
    using WorkFunction = std::function<int(CProgressTracker*, void*)>;

    // `show` false runs the work on its worker without a dialog.
    explicit CProgressTracker(WorkFunction work = {}, void* data = nullptr, bool show = true);
    ~CProgressTracker() override;

    // Runs the work function on a worker thread under the modal dialog and returns its result once the
    // dialog has closed. An exception that escapes the work function is raised again here.
    int RunModal();

    // Opens a range of `steps` steps inside the current step (fewer than one counts as one).
    void PushRange(int steps);
    // Counts `steps` more steps done in the current range.
    void Advance(int steps = 1);
    // Closes the innermost range; the shown position stays until the next publish.
    void PopRange();
    void SetStatusText(const std::string& text);
    void SetStatusTextId(unsigned stringId);
    void Reset();
    // Publishes the position and serves the calling thread's pending events.
    void PumpMessages();

    // The position the ranges give now (steps done x step + base).
    double CurrentPosition() const { return current_; }
    int RangeDepth() const { return static_cast<int>(stack_.size()); }
    int GetResult() const { return result_; }

private:
    struct Range {
        double position;
        double step;
        double base;
        int steps;
        int done;
    };
    void Publish();

    void ClearRanges();

    double current_ = 0.0;
    double step_ = 1.0;
    double base_ = 0.0;
    int steps_ = 1;
    int stepsDone_ = 0;
    std::vector<Range> stack_;
    WorkFunction work_;
    void* data_ = nullptr;
    bool show_ = true;
    int result_ = 0;
    std::exception_ptr error_;
};

// Shows the dialogs of modal progress runs. Each Run returns once the run's work is done and the dialog
// has closed; it is called on the thread that called RunModal.
class ProgressPresenter {
public:
    virtual ~ProgressPresenter() = default;
    virtual void RunSingle(CProgressTracker& tracker) = 0;
    virtual void RunMulti(CMultithreadProgressDlg& dialog) = 0;
};
// Installs `presenter` (not owned; null: runs wait without a dialog).
void SetProgressPresenter(ProgressPresenter* presenter);
ProgressPresenter* GetProgressPresenter();
