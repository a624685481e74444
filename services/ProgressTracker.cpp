#include "services/ProgressTracker.h"

#include "platform/StringTable.h"

// The steps of a tracker: free of the event loop, so that code which only reports progress to a tracker it
// is handed (the page stages) links without Qt. Making and running a tracker is in ProgressEventLoop.cpp.

std::atomic<void (*)()> CProgressTracker::serveEvents_{nullptr};

void CProgressTracker::Publish() {
    current_ = stepsDone_ * step_ + base_;
    SetPosition(current_);
}

void CProgressTracker::PumpMessages() {
    Publish();
    if (auto serve = serveEvents_.load())
        serve();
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
