// The score document made by recognition: the dialogs give the job list, a progress dialog with one worker
// per processor runs the recognition, and the recognised pages become the document's score.
#include "app/Brevisto4Doc.h"
#include "app/RequestFlags.h"
#include "platform/UiService.h"
#include "recognition/control/RecogRun.h"
#include "score/Score.h"
#include "services/MultithreadProgressDlg.h"
#include "services/ProgramPreferences.h"
#include "services/WorkerRequests.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <thread>

namespace app {

namespace {

// The request bits a cancelled recognition clears (recognise, MIDI to score and what goes with them).
constexpr uint32_t kRecognitionCancelMask = 0xA033;

// The wait cursor for as long as the entry runs, however it ends.
class CWaitCursor {
public:
    CWaitCursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (shown_)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~CWaitCursor() {
        if (shown_)
            QGuiApplication::restoreOverrideCursor();
    }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool shown_;
};

// The recognised document's name: the job's group name with ".zaz", beside the first page's file.
std::string RecognisedDocumentPath(const CRecogList& jobs) {
    const CRecogItem* group = jobs.GetAt(0);
    if (!group)
        return {};
    std::string folder;
    for (int i = 1; i < jobs.GetCount(); ++i)
        if (const CRecogItem* page = jobs.GetAt(i); page && !page->IsGroup()) {
            folder = QFileInfo(QString::fromStdString(page->Path())).absolutePath().toStdString() + "/";
            break;
        }
    return folder + group->Path() + ".zaz";
}

} // namespace

bool CBrevisto4Doc::RecognizeToDocument() {
    const CScoreDocumentHooks& hooks = ScoreDocumentHooks();
    std::unique_ptr<CRecogList> jobs = hooks.runRecognitionDialogs ? hooks.runRecognitionDialogs() : nullptr;
    if (!jobs) {
        ClearRequest(kRecognitionCancelMask);
        return false;
    }
    const int workers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    CWaitCursor wait;
    recognition::TRecogSettings settings;
    if (IPropertiesOwner* owner = GetProgramOwner())
        settings = recognition::TRecogSettings::FromSettings(*owner);
    CMultithreadProgressDlg dialog;
    dialog.CreateWithTrackers(
        workers, jobs->GetCount() - 1,
        [settings](CMultithreadProgressDlg* d, void* data) {
            return static_cast<CBrevisto4Doc*>(data)->RecognitionWork(d, settings);
        },
        this);
    recogJob_ = jobs.get();
    int result = 0;
    try {
        result = dialog.RunModal();
    } catch (const std::exception&) {
        result = 0;
    }
    recogJob_ = nullptr;
    const std::string path = RecognisedDocumentPath(*jobs);
    jobs.reset();
    if (!result || !score_) {
        score_.reset();
        return false;
    }
    if (IPropertiesOwner* owner = GetProgramOwner())
        owner->SetSettingInt(ProgSetting::kRecognitionRuns,
                             owner->GetSettingInt(ProgSetting::kRecognitionRuns) + 1);
    // The recognised score is shown in this document's window: without one there is nothing to lay it out
    // for.
    platform::DocView* view = FirstView();
    if (!view) {
        score_.reset();
        return false;
    }
    if (hooks.layoutScoreInView)
        hooks.layoutScoreInView(view);
    else
        score_->LayoutAll(nullptr);
    MakeRecorder();
    SetPathName(path, false);
    // Nothing of it is on disk yet: closing or quitting must ask before the recognised music is gone.
    SetModifiedFlag(true);
    return true;
}

int CBrevisto4Doc::RecognitionWork(CMultithreadProgressDlg* dialog,
                                   const recognition::TRecogSettings& settings) {
    auto score = std::make_unique<CScore>();
    score->SetDocument(this);
    score->SetDocumentPreferences(this);
    score_ = std::move(score);
    recognition::CRecogContext context(score_.get(), recogJob_, &idCounter_);
    context.SetSettings(settings);
    recognition::TRecogRunHost host;
    host.askContinueAfterFailure = [](const std::string& text, const std::string& caption) {
        return MessageBoxFromWorker(text, caption) != platform::IDCANCEL;
    };
    if (ScoreDocumentHooks().askImageResolution)
        host.askResolution = [](const std::string& path, int page, int& xDpi, int& yDpi) {
            return RunDialogFromWorker([&] {
                       return ScoreDocumentHooks().askImageResolution(path, page, xDpi, yDpi) ? 1 : 0;
                   }) == 1;
        };
    context.SetHost(std::move(host));
    if (!context.Run(dialog))
        return 0;
    recogStatistics_.fields = context.GetStatistics();
    return 1;
}

} // namespace app
