#include "app/ui/ProgressWindow.h"

#include "services/MultithreadProgressDlg.h"
#include "services/ProgressTracker.h"
#include "services/SharedFunctions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>

namespace {

std::atomic<int> gPollMs{0};
// How often a running dialog looks whether its work is done.
constexpr int kDoneCheckMs = 5;
ProgressWindowBase::TickObserver& Observer() {
    static ProgressWindowBase::TickObserver observer;
    return observer;
}

// Client-area layout of the dialogs, in pixels.
constexpr int kWidth = 400;
constexpr int kMargin = 10;
constexpr int kStatusTop = 10, kStatusHeight = 34;
constexpr int kBarTop = 48, kBarHeight = 20;
constexpr int kTimesTop = 80, kTimeRowHeight = 20;
constexpr int kCaptionWidth = 110, kFieldWidth = 90;
constexpr int kButtonWidth = 90, kButtonHeight = 26;
constexpr int kHeight = kTimesTop + 3 * kTimeRowHeight + kMargin;

// Multi-bar dialog: the frame of the per-worker bars sits under the overall bar; each worker takes a
// 50-pixel row: its label 20 pixels above its 20-pixel bar, the first bar 40 pixels below the frame's top.
constexpr int kFrameHeight = 40;
constexpr int kWorkerRow = 50;
constexpr int kWorkerBarTop = 40, kWorkerBarBottom = 60;
constexpr int kWorkerLabelRise = 20;
constexpr int kWorkerInset = 10;

const char* const kCaption = " Please Wait";
const char* const kInitialStatus = "Please Wait...";

void Centre(QWidget* w) {
    platform::Rect work;
    GetDesktopWorkRect(work);
    w->move(work.left + (work.Width() - w->width()) / 2, work.top + (work.Height() - w->height()) / 2);
}

// The windows live on the stack and own no parent: the window active when work starts may be a splash
// or dialog that closes, and deletes its children, while the work runs. Being application-modal and
// centred, they need no owner.
class DialogPresenter : public ProgressPresenter {
public:
    void RunSingle(CProgressTracker& tracker) override {
        ProgressWindow window(tracker, nullptr);
        window.Run();
    }
    void RunMulti(CMultithreadProgressDlg& dialog) override {
        MultithreadProgressWindow window(dialog, nullptr);
        window.Run();
    }
};

} // namespace

void InstallProgressDialogs() {
    static DialogPresenter presenter;
    SetProgressPresenter(&presenter);
}

void SetProgressPollInterval(int ms) {
    gPollMs.store(ms > 0 ? ms : 0);
}

void ProgressWindowBase::SetTickObserver(TickObserver observer) {
    Observer() = std::move(observer);
}

ProgressWindowBase::ProgressWindowBase(CProgressDlg& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), state_(state) {
    setWindowTitle(QString::fromLatin1(kCaption));
    setFixedSize(kWidth, kHeight);

    status_ = new QLabel(QString::fromLatin1(kInitialStatus), this);
    status_->setGeometry(kMargin, kStatusTop, kWidth - 2 * kMargin, kStatusHeight);
    status_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setGeometry(kMargin, kBarTop, kWidth - 2 * kMargin, kBarHeight);
    bar_->setRange(0, CProgressDlg::kBarRange);
    bar_->setValue(0);
    bar_->setTextVisible(false);

    const char* captions[3] = {"Current Time:", "Remaining time:", "Total time:"};
    QLabel** captionLabels[3] = {&elapsedCaption_, &remainingCaption_, &totalCaption_};
    QLabel** fields[3] = {&elapsed_, &remaining_, &total_};
    for (int i = 0; i < 3; ++i) {
        const int y = kTimesTop + i * kTimeRowHeight;
        *captionLabels[i] = new QLabel(QString::fromLatin1(captions[i]), this);
        (*captionLabels[i])->setGeometry(kMargin, y, kCaptionWidth, kTimeRowHeight);
        *fields[i] = new QLabel(QStringLiteral("00:00:00"), this);
        (*fields[i])->setGeometry(kMargin + kCaptionWidth, y, kFieldWidth, kTimeRowHeight);
    }
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setGeometry(kWidth - kMargin - kButtonWidth, kHeight - kMargin - kButtonHeight, kButtonWidth,
                         kButtonHeight);
    // Enter must not press Cancel.
    cancel_->setAutoDefault(false);
    cancel_->setDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        OnCancel();
        cancel_->setEnabled(false);
    });

    timer_.setInterval(gPollMs.load() > 0 ? gPollMs.load() : CProgressDlg::kPollIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &ProgressWindowBase::OnTimer);
    // A score opened at start-up loads under this dialog: its window would otherwise wait up to a whole
    // period of the display timer after the load.
    doneCheck_.setInterval(kDoneCheckMs);
    connect(&doneCheck_, &QTimer::timeout, this, [this] {
        if (state_.IsDone())
            OnTimer();
    });
    Centre(this);
}

int ProgressWindowBase::Run() {
    setWindowModality(Qt::ApplicationModal);
    if (!state_.DefersShowing())
        show();
    running_ = true;
    timer_.start();
    doneCheck_.start();
    loop_.exec();
    doneCheck_.stop();
    timer_.stop();
    running_ = false;
    hide();
    return 0;
}

void ProgressWindowBase::ApplyTimes(int bar, const std::string& elapsed, const std::string& remaining,
                                    const std::string& total, const std::string& status) {
    bar_->setValue(bar);
    elapsed_->setText(QString::fromStdString(elapsed));
    remaining_->setText(QString::fromStdString(remaining));
    total_->setText(QString::fromStdString(total));
    status_->setText(QString::fromStdString(status));
}

void ProgressWindowBase::OnTimer() {
    ++ticks_;
    const bool done = ApplyTick();
    if (Observer())
        Observer()(*this);
    if (done) {
        loop_.quit();
        return;
    }
    if (!isVisible())
        show();
}

void ProgressWindowBase::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // OK does nothing
        return;
    case Qt::Key_Escape:
        event->accept();
        if (cancel_->isEnabled())
            cancel_->click();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// The dialog ends only when its work is done; closing it asks the work to stop.
void ProgressWindowBase::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (cancel_->isEnabled())
        cancel_->click();
}

void ProgressWindowBase::reject() {
    if (cancel_->isEnabled())
        cancel_->click();
}

// --- single bar -----------------------------------------------------------------------------------------

ProgressWindow::ProgressWindow(CProgressTracker& tracker, QWidget* parent)
    : ProgressWindowBase(tracker, parent) {}

bool ProgressWindow::ApplyTick() {
    const CProgressDlg::TickView v = state_.Tick();
    ApplyTimes(v.bar, v.elapsed, v.remaining, v.total, v.status);
    return v.done;
}

void ProgressWindow::OnCancel() {
    state_.Cancel();
}

// --- one bar per worker ---------------------------------------------------------------------------------

MultithreadProgressWindow::MultithreadProgressWindow(CMultithreadProgressDlg& dialog, QWidget* parent)
    : ProgressWindowBase(dialog, parent), dialog_(dialog) {
    // The frame of the worker bars sits under the overall bar; everything below it moves down as it grows.
    const int frameTop = kTimesTop;
    frame_ = new QGroupBox(this);
    frame_->setGeometry(kMargin, frameTop, kWidth - 2 * kMargin, kFrameHeight);
    const int below = kFrameHeight + kMargin;
    for (QWidget* w : std::initializer_list<QWidget*>{elapsedCaption_, remainingCaption_, totalCaption_,
                                                      elapsed_, remaining_, total_, cancel_})
        w->move(w->x(), w->y() + below);
    const int baseHeight = kHeight + below;

    const int n = dialog.GetWorkerCount();
    const QRect frame = frame_->geometry();
    for (int i = 0; i < n; ++i) {
        auto* bar = new QProgressBar(this);
        bar->setGeometry(frame.left() + kWorkerInset, frame.top() + kWorkerBarTop + kWorkerRow * i,
                         frame.width() - 2 * kWorkerInset, kWorkerBarBottom - kWorkerBarTop);
        bar->setRange(0, CProgressDlg::kBarRange);
        bar->setValue(0);
        bar->setTextVisible(false);
        auto* label = new QLabel(this);
        label->setFont(elapsedCaption_->font());
        label->setGeometry(bar->x(), bar->y() - kWorkerLabelRise, bar->width(), kWorkerLabelRise);
        workerBars_.push_back(bar);
        workerLabels_.push_back(label);
    }

    // Grow by one row per worker, half above and half below, so the dialog stays centred.
    const int dy = kWorkerRow * n;
    setFixedSize(kWidth, baseHeight);
    Centre(this);
    const QPoint centredAt = pos();
    setFixedSize(kWidth, baseHeight + dy);
    move(centredAt.x(), centredAt.y() - dy / 2);
    frame_->resize(frame_->width(), frame_->height() + dy);
    for (QWidget* w : std::initializer_list<QWidget*>{elapsedCaption_, remainingCaption_, totalCaption_,
                                                      elapsed_, remaining_, total_, cancel_})
        w->move(w->x(), w->y() + dy);
}

bool MultithreadProgressWindow::ApplyTick() {
    const CMultithreadProgressDlg::MultiTickView v = dialog_.TickMulti();
    for (std::size_t i = 0; i < workerBars_.size() && i < v.workerBars.size(); ++i) {
        workerBars_[i]->setValue(v.workerBars[i]);
        workerLabels_[i]->setText(QString::fromStdString(v.workerStatus[i]));
    }
    ApplyTimes(v.overall.bar, v.overall.elapsed, v.overall.remaining, v.overall.total, v.overall.status);
    return v.overall.done;
}

void MultithreadProgressWindow::OnCancel() {
    dialog_.CancelAll();
}
