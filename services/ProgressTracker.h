#pragma once
// The progress of one piece of work in nested ranges of steps, shown by the single-bar dialog.
#include "services/ProgressDlg.h"
#include "services/ProgressPresenter.h"

#include <exception>
#include <functional>
#include <vector>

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

    // Serves the calling thread's pending events; set by the constructor, which lives with the event loop.
    static std::atomic<void (*)()> serveEvents_;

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
