#include "services/ProgressTracker.h"

#include "platform/StringTable.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <thread>

// --- CProgressTracker ----------------------------------------------------------------------------------

CProgressTracker::CProgressTracker(WorkFunction work, void* data, bool show)
    : work_(std::move(work)), data_(data), show_(show) {
    defersShowing_ = true;
    ClearRanges();
}

CProgressTracker::~CProgressTracker() = default;

int CProgressTracker::RunModal() {
    ResetDone();
    result_ = 0;
    error_ = nullptr;
    std::thread worker([this] {
        try {
            if (work_)
                result_ = work_(this, data_);
        } catch (...) {
            error_ = std::current_exception();
        }
        MarkDone();
    });
    ProgressPresenter* presenter = GetProgressPresenter();
    if (show_ && presenter && OnProgramThread())
        presenter->RunSingle(*this);
    else
        WaitUntilDone();
    worker.join();
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
    return result_;
}

void CProgressTracker::Publish() {
    current_ = stepsDone_ * step_ + base_;
    SetPosition(current_);
}

void CProgressTracker::PumpMessages() {
    Publish();
    // Only a thread with an event loop has events to serve; a plain worker has none.
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance())
        QCoreApplication::processEvents();
}

void CProgressTracker::PushRange(int steps) {
    if (steps < 1)
        steps = 1;
    stack_.push_back(Range{current_, step_, base_, steps_, stepsDone_});
    steps_ = steps;
    stepsDone_ = 0;
    step_ = step_ / steps;
    base_ = current_;
    PumpMessages();
}

void CProgressTracker::Advance(int steps) {
    stepsDone_ += steps;
    PumpMessages();
}

void CProgressTracker::PopRange() {
    if (stack_.empty())
        return;
    const Range r = stack_.back();
    stack_.pop_back();
    current_ = r.position;
    step_ = r.step;
    base_ = r.base;
    steps_ = r.steps;
    stepsDone_ = r.done;
}

void CProgressTracker::SetStatusText(const std::string& text) {
    SetStatus(text);
    PumpMessages();
}

void CProgressTracker::SetStatusTextId(unsigned stringId) {
    SetStatusText(platform::LoadString(stringId));
}

void CProgressTracker::Reset() {
    PumpMessages();
    ClearRanges();
}

void CProgressTracker::ClearRanges() {
    SetStatus(std::string());
    current_ = 0.0;
    step_ = 1.0;
    base_ = 0.0;
    steps_ = 1;
    stepsDone_ = 0;
    stack_.clear();
}
