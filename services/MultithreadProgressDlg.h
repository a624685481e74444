#pragma once
// The progress of work shared by several worker threads: one overall bar, plus one bar and one status line
// per worker, each worker reporting through its own tracker. The overall position counts finished items
// and the part of the current items the workers have done.
#include "services/ProgressTracker.h"

#include <memory>

class CMultithreadProgressDlg : public CProgressDlg {
public:
    using WorkFunction = std::function<int(CMultithreadProgressDlg*, void*)>;

    CMultithreadProgressDlg();
    ~CMultithreadProgressDlg() override;

    // Prepares `workers` trackers (never shown as dialogs of their own) for `totalItems` items.
    void CreateWithTrackers(int workers, int totalItems, WorkFunction work, void* data);

    // Runs the work function on a worker thread under the modal dialog; its result once the dialog closed.
    // An exception that escapes the work function is raised again here.
    int RunModal();

    // Cancels every worker's tracker, then the dialog itself.
    void CancelAll();

    int GetWorkerCount() const { return static_cast<int>(trackers_.size()); }
    int GetTotalItems() const { return totalItems_; }
    // Tracker of worker `index`; null outside 0..count-1.
    CProgressTracker* GetTracker(int index);
    // One more finished item (called by the workers).
    void AddItemDone() { itemsDone_.fetch_add(1); }
    int GetItemsDone() const { return itemsDone_.load(); }

    struct MultiTickView {
        TickView overall;
        std::vector<int> workerBars;
        std::vector<std::string> workerStatus;
    };
    // One tick of the dialog's timer: gathers the workers' positions and texts.
    MultiTickView TickMultiAt(long long elapsedMs);
    MultiTickView TickMulti() { return TickMultiAt(ElapsedMs()); }
    // Finished items plus the workers' shares of their current items, as a share of all items.
    double OverallPosition() const;

private:
    std::vector<std::unique_ptr<CProgressTracker>> trackers_;
    int totalItems_ = 0;
    std::atomic<int> itemsDone_{0};
    WorkFunction work_;
    void* data_ = nullptr;
    int result_ = 0;
};
