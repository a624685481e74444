#pragma once
// The user interface's side of modal progress runs: it shows the dialogs; without one installed a run simply
// waits for its work.
class CProgressTracker;
class CMultithreadProgressDlg;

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
