#include "services/WorkerRequests.h"

#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace app {

namespace {

std::atomic<platform::TargetHandle> gTarget{0};
// Held by a worker for the whole of its request: one request at a time.
std::mutex gRequestLock;
// Guards the answer slot and the done flag.
std::mutex gSlotLock;
std::condition_variable gAnswered;
int gAnswer = 0;
bool gDone = true;
// Texts of the id request; a 0 id keeps what the last one loaded.
std::string gWorkerText, gWorkerCaption;

struct MessageBoxRequest {
    const std::string* text;
    const std::string* caption;
};

int Ask(unsigned message, platform::WParam w, platform::LParam l) {
    std::lock_guard request(gRequestLock);
    platform::TargetHandle target = gTarget.load();
    if (!target)
        return 0;
    {
        std::lock_guard slot(gSlotLock);
        gDone = false;
        gAnswer = 0;
    }
    if (!platform::PostMessage(target, message, w, l))
        return 0;
    std::unique_lock slot(gSlotLock);
    // A main frame that goes away before answering drops the request: look again now and then.
    while (!gAnswered.wait_for(slot, std::chrono::milliseconds(500), [] { return gDone; }))
        if (!platform::IsTargetAlive(target))
            return 0;
    return gAnswer;
}

void Answer(int answer) {
    {
        std::lock_guard slot(gSlotLock);
        gAnswer = answer; // stored before the flag
        gDone = true;
    }
    gAnswered.notify_all();
}

int OkCancel(const std::string& text, const std::string& caption) {
    return platform::Ui().MessageBox(text, caption, platform::MB_OKCANCEL);
}

// A request made on the user-interface thread itself (work run there without a worker) would wait for
// an answer only that thread can give: it is answered in place instead, leaving the slot to the workers.
bool OnUserInterfaceThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void SetWorkerRequestTarget(platform::TargetHandle target) {
    gTarget.store(target);
}
platform::TargetHandle WorkerRequestTarget() {
    return gTarget.load();
}

int RunDialogFromWorker(const std::function<int()>& dialog) {
    if (OnUserInterfaceThread())
        return gTarget.load() && dialog ? dialog() : 0;
    return Ask(WM_WORKER_DIALOG, 0, reinterpret_cast<platform::LParam>(&dialog));
}

int MessageBoxFromWorker(const std::string& text, const std::string& caption) {
    if (OnUserInterfaceThread())
        return gTarget.load() ? OkCancel(text, caption) : 0;
    MessageBoxRequest req{&text, &caption};
    return Ask(WM_WORKER_MESSAGEBOX, reinterpret_cast<platform::WParam>(&req), 0);
}

int MessageBoxIdsFromWorker(unsigned textId, unsigned captionId) {
    if (OnUserInterfaceThread()) {
        if (!gTarget.load())
            return 0;
        if (textId)
            gWorkerText = platform::LoadString(textId);
        if (captionId)
            gWorkerCaption = platform::LoadString(captionId);
        return OkCancel(gWorkerText, gWorkerCaption);
    }
    return Ask(WM_WORKER_MESSAGEBOX_IDS, textId, static_cast<platform::LParam>(captionId));
}

void AnswerWorkerRequest(const platform::Message& msg) {
    switch (msg.id) {
    case WM_WORKER_DIALOG: {
        const auto* dialog = reinterpret_cast<const std::function<int()>*>(msg.lParam);
        Answer(dialog && *dialog ? (*dialog)() : 0);
        break;
    }
    case WM_WORKER_MESSAGEBOX: {
        const auto* req = reinterpret_cast<const MessageBoxRequest*>(msg.wParam);
        Answer(req ? OkCancel(*req->text, *req->caption) : 0);
        break;
    }
    case WM_WORKER_MESSAGEBOX_IDS:
        if (msg.wParam)
            gWorkerText = platform::LoadString(static_cast<unsigned>(msg.wParam));
        if (msg.lParam)
            gWorkerCaption = platform::LoadString(static_cast<unsigned>(msg.lParam));
        Answer(OkCancel(gWorkerText, gWorkerCaption));
        break;
    default:
        break;
    }
}

void AbandonWorkerRequests() {
    gTarget.store(0);
    Answer(0);
}

} // namespace app
