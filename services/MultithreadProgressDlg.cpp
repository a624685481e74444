/*
 * Runs one work function on a thread of its own and shows its progress as a total plus one bar per
 * worker. CreateWithTrackers has to come before RunModal, which starts the work and returns only
 * after it has ended. Meanwhile the workers move their trackers and the atomic item count, and the
 * timer's tick reads both.
 */
#include "services/MultithreadProgressDlg.h"

#include <thread>

CMultithreadProgressDlg::CMultithreadProgressDlg() = default;
CMultithreadProgressDlg::~CMultithreadProgressDlg() = default;

void CMultithreadProgressDlg::CreateWithTrackers(int workers, int totalItems, WorkFunction work, void* data) {
    // Destroys the trackers of an earlier run, so pointers handed out by GetTracker end here.
    trackers_.clear();
    for (int i = 0; i < workers; ++i)
        trackers_.push_back(
            std::make_unique<CProgressTracker>(CProgressTracker::WorkFunction{}, nullptr, false));
    totalItems_ = totalItems;
    itemsDone_.store(0);
    work_ = std::move(work);
    data_ = data;
}

int CMultithreadProgressDlg::RunModal() {
    // Cleared before the thread starts; any later, it could wipe out the MarkDone of work that
    // ends at once.
    ResetDone();
    result_ = 0;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            if (work_)
                result_ = work_(this, data_);
        } catch (...) {
            error = std::current_exception();
        }
        // Reached after an exception too; otherwise the wait below would not end.
        MarkDone();
    });
    ProgressPresenter* presenter = GetProgressPresenter();
    if (presenter && OnProgramThread())
        presenter->RunMulti(*this);
    else
        WaitUntilDone();
    // After the join, error and result_ can be read without a lock.
    worker.join();
    if (error)
        std::rethrow_exception(error);
    return result_;
}

void CMultithreadProgressDlg::CancelAll() {
    for (auto& t : trackers_)
        t->Cancel();
    Cancel();
}

CProgressTracker* CMultithreadProgressDlg::GetTracker(int index) {
    if (index < 0 || index >= GetWorkerCount())
        return nullptr;
    return trackers_[index].get();
}

double CMultithreadProgressDlg::OverallPosition() const {
    if (totalItems_ <= 0)
        return 0.0;
    // With 4 items, 1 finished and two workers half way, the sum is 0.25 + 0.125 + 0.125 = 0.5.
    double overall = static_cast<double>(itemsDone_.load()) / totalItems_;
    for (const auto& t : trackers_)
        overall += t->GetPosition() / totalItems_;
    return overall;
}

CMultithreadProgressDlg::MultiTickView CMultithreadProgressDlg::TickMultiAt(long long elapsedMs) {
    MultiTickView view;
    for (const auto& t : trackers_) {
        const double p = t->GetPosition();
        const double clamped = p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
        view.workerBars.push_back(static_cast<int>(clamped * kBarRange));
        view.workerStatus.push_back(t->GetStatusText());
    }
    const double overall = OverallPosition();
    SetPosition(overall);
    view.overall = TimesFor(overall, elapsedMs);
    view.overall.done = IsDone();
    return view;
}
