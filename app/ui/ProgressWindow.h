#pragma once
// The " Please Wait" dialogs of modal progress runs: one bar (ProgressWindow) or one overall bar plus a bar
// and a status line per worker (MultithreadProgressWindow). Each polls its run on a timer, shows elapsed,
// estimated total and remaining time, and closes itself once the work function has returned.
#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <vector>

class CProgressDlg;
class CProgressTracker;
class CMultithreadProgressDlg;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

// Makes modal progress runs show these dialogs (call once at start-up).
void InstallProgressDialogs();
// The timer period of the dialogs (tests shorten it); 0 restores the normal period.
void SetProgressPollInterval(int ms);

// Controls and timer shared by both dialogs.
class ProgressWindowBase : public QDialog {
    Q_OBJECT
public:
    // Called on the user-interface thread after every tick, once the controls show the new values.
    using TickObserver = std::function<void(ProgressWindowBase&)>;
    static void SetTickObserver(TickObserver observer);

    // Shows the dialog modally (at once, or at the first tick when the run defers showing) and returns
    // when the run's work is done.
    int Run();

    QProgressBar* Bar() const { return bar_; }
    QLabel* StatusLabel() const { return status_; }
    QLabel* ElapsedLabel() const { return elapsed_; }
    QLabel* RemainingLabel() const { return remaining_; }
    QLabel* TotalLabel() const { return total_; }
    QPushButton* CancelButton() const { return cancel_; }
    int TickCount() const { return ticks_; }

protected:
    ProgressWindowBase(CProgressDlg& state, QWidget* parent);
    // Reads the run and pushes the values into the controls; true when the work is done.
    virtual bool ApplyTick() = 0;
    virtual void OnCancel() = 0;
    void ApplyTimes(int bar, const std::string& elapsed, const std::string& remaining,
                    const std::string& total, const std::string& status);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    CProgressDlg& state_;
    QProgressBar* bar_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* elapsedCaption_ = nullptr;
    QLabel* remainingCaption_ = nullptr;
    QLabel* totalCaption_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* remaining_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* cancel_ = nullptr;

private:
    void OnTimer();

    QTimer timer_;
    // Ends the run as soon as its work is done rather than at the next tick of the display timer.
    QTimer doneCheck_;
    QEventLoop loop_;
    int ticks_ = 0;
    bool running_ = false;
};

class ProgressWindow : public ProgressWindowBase {
    Q_OBJECT
public:
    explicit ProgressWindow(CProgressTracker& tracker, QWidget* parent = nullptr);

protected:
    bool ApplyTick() override;
    void OnCancel() override;
};

class MultithreadProgressWindow : public ProgressWindowBase {
    Q_OBJECT
public:
    explicit MultithreadProgressWindow(CMultithreadProgressDlg& dialog, QWidget* parent = nullptr);

    QGroupBox* WorkerFrame() const { return frame_; }
    QProgressBar* WorkerBar(int i) const { return workerBars_.at(i); }
    QLabel* WorkerLabel(int i) const { return workerLabels_.at(i); }

protected:
    bool ApplyTick() override;
    void OnCancel() override;

private:
    CMultithreadProgressDlg& dialog_;
    QGroupBox* frame_ = nullptr;
    std::vector<QProgressBar*> workerBars_;
    std::vector<QLabel*> workerLabels_;
};
