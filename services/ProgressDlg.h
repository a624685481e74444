#pragma once
// Long work runs as a work function on a worker thread while the user-interface thread shows a modal
// " Please Wait" dialog. The worker publishes a position (0..1), a status text and a done flag; the dialog
// polls them on its timer and writes the cancel flag. Nothing here touches a widget: the user interface
// installs a ProgressPresenter that shows the dialogs.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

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
    // True on the thread that runs the program's event loop.
    static bool OnProgramThread();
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
