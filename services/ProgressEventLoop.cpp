// The parts of the progress runs that need the program's event loop, apart from the steps and texts, so that
// code which only reports progress to a tracker it is handed links without Qt.
#include "services/ProgressTracker.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <thread>

namespace {

// How often a run without a dialog looks at the done flag.
constexpr int kWaitPollMs = 5;

// Only a thread with an event loop has events to serve; a plain worker has none.
void ServeThreadEvents() {
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance())
        QCoreApplication::processEvents();
}

} // namespace

bool CProgressDlg::OnProgramThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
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

// Every tracker is made here, so a tracker's steps serve events exactly where the event loop is linked in.
CProgressTracker::CProgressTracker(WorkFunction work, void* data, bool show)
    : work_(std::move(work)), data_(data), show_(show) {
    serveEvents_.store(ServeThreadEvents);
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
