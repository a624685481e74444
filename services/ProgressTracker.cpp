#include "services/ProgressTracker.h"

#include "platform/StringTable.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <thread>

namespace {
std::atomic<ProgressPresenter*> gPresenter{nullptr};

// How often a run without a dialog looks at the done flag.
constexpr int kWaitPollMs = 5;

bool OnProgramThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

void SetProgressPresenter(ProgressPresenter* presenter) {
    gPresenter.store(presenter);
}
ProgressPresenter* GetProgressPresenter() {
    return gPresenter.load();
}

// --- CProgressDlg --------------------------------------------------------------------------------------

CProgressDlg::CProgressDlg()
    : remaining_(FormatDuration(0)), total_(FormatDuration(0)), start_(std::chrono::steady_clock::now()) {}

CProgressDlg::~CProgressDlg() = default;

std::string CProgressDlg::GetStatusText() const {
    std::lock_guard lock(textMutex_);
    return status_;
}

void CProgressDlg::SetStatus(const std::string& text) {
    std::lock_guard lock(textMutex_);
    status_ = text;
}

void CProgressDlg::MarkDone() {
    done_.store(true);
}

long long CProgressDlg::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

std::string CProgressDlg::FormatDuration(unsigned long long seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", seconds / 3600, (seconds % 3600) / 60,
                  seconds % 60);
    return text;
}

CProgressDlg::TickView CProgressDlg::TimesFor(double position, long long elapsedMs) {
    TickView view;
    const double clamped = position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position);
    view.bar = static_cast<int>(clamped * kBarRange);
    const unsigned long long elapsed = elapsedMs > 0 ? static_cast<unsigned long long>(elapsedMs) / 1000 : 0;
    view.elapsed = FormatDuration(elapsed);
    std::lock_guard lock(textMutex_);
    if (position > kMinPositionForEstimate) {
        const auto total = static_cast<unsigned long long>(static_cast<double>(elapsed) / position);
        total_ = FormatDuration(total);
        remaining_ = FormatDuration(total > elapsed ? total - elapsed : 0);
    }
    view.remaining = remaining_;
    view.total = total_;
    view.status = status_;
    return view;
}

CProgressDlg::TickView CProgressDlg::TickAt(long long elapsedMs) {
    TickView view = TimesFor(GetPosition(), elapsedMs);
    view.done = IsDone();
    return view;
}

CProgressDlg::TickView CProgressDlg::Tick() {
    return TickAt(ElapsedMs());
}

void CProgressDlg::WaitUntilDone() {
    if (OnProgramThread()) {
        // The worker may post requests to windows of this thread and wait for their answers.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (IsDone())
                loop.quit();
        });
        poll.start(kWaitPollMs);
        if (!IsDone())
            loop.exec();
        return;
    }
    while (!IsDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitPollMs));
}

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
