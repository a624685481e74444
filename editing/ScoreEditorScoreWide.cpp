// The commands that change the current part or the score as a whole: empty pages, page setup, Format Score,
// Unify Score and the header. The long ones run on a progress worker while the document is busy.
#include "editing/EditorDialogs.h"
#include "editing/ScoreEditor.h"
#include "score/BlockStaffRow.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "services/DocumentPreferences.h"
#include "services/ProgramPreferences.h"
#include "services/ProgressTracker.h"
#include "services/PropertyStore.h"
#include "undo/OperationRecorder.h"

#include <climits>
#include <memory>

namespace {

// These ids name the undo steps passed to the recorder's Begin. Those of Format Score and Unify
// Score are also given to the progress tracker as its status text, so one id has to suit both
// places.
constexpr int32_t kStepAddEmptyPages = 44165;
constexpr int32_t kStepFormatScore = 44166;
constexpr int32_t kStepPageSettings = 44135;
constexpr int32_t kStepUnifyScore = 44157;
// Has to match the number of Advance calls in FormatScore, which advances after each option
// whether or not it was chosen.
constexpr int kFormatScoreSteps = 4;
// The text styles of the title and of the composer.
constexpr int kTitleStyle = 2, kComposerStyle = 3;
// System parameter 1: the left indent of the line the system begins.
constexpr int kParamLeftIndent = 1;

// The score's scanned-layout flag goes once the layout is no longer the scans'.
void ClearScannedLayout(CScore& score, COperationRecorder& recorder) {
    // An operation is recorded only if the flag is set. Callers need an open step, so that undoing
    // the layout change brings the flag back with it.
    if (score.GetParam(CScore::kParamScannedLayout) != 0)
        score.ChangeParam(recorder, CScore::kParamScannedLayout, 0);
}

} // namespace

// Marks the editor and its view busy, then runs the work through a modal tracker. Callers pass
// lambdas that hold their locals by reference and close the undo step straight after this call, so
// it must not return before the work has ended.
void CScoreEditor::RunBusyWork(const std::function<void(CProgressTracker*)>& work) {
    // The views neither paint the score nor take edits while the worker changes it.
    class BusyScope {
    public:
        explicit BusyScope(CScoreEditor& editor)
            : editor_(editor), was_(editor.busy_), wasOnWorker_(editor.scoreOnWorker_) {
            editor_.busy_ = true;
            editor_.scoreOnWorker_ = true;
            if (editor_.view_)
                editor_.view_->SetDocumentBusy(true);
        }
        // As a destructor this runs on every way out of the scope, including an exception caught
        // further up, so no return path has to reset the flags by hand.
        ~BusyScope() {
            editor_.busy_ = was_;
            editor_.scoreOnWorker_ = wasOnWorker_;
            if (editor_.view_)
                editor_.view_->SetDocumentBusy(false);
        }
        // A copy would restore the flags a second time when it was destroyed.
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CScoreEditor& editor_;
        bool was_;
        bool wasOnWorker_;
    };
    // Declared before the tracker and so destroyed after it: the document stays busy until the
    // tracker is gone.
    BusyScope busy(*this);
    CProgressTracker tracker(
        [&work](CProgressTracker* progress, void*) {
            work(progress);
            return 1;
        },
        nullptr);
    tracker.RunModal();
}

// The dialog starts from the shape of the music on view: a current page of 5 blocks and a current
// block of 4 entries propose 5 systems of 4 measures. With no current page or block, the defaults
// of CEmptyPagesValues stay.
void CScoreEditor::AddEmptyPages() {
    IScoreEditorDialogs* dialogs = GetScoreEditorDialogs();
    // part_ is read only once EnsureSynced has succeeded; otherwise part stays null and the
    // command ends without a dialog.
    CPart* part = EnsureSynced() ? part_ : nullptr;
    if (!dialogs || !recorder_ || !part)
        return;
    CEmptyPagesValues values;
    if (const CPageLayout* page = GetCurrentPage())
        values.systemCount = static_cast<int>(page->Blocks().size());
    if (block_)
        values.measuresPerSystem = static_cast<int>(block_->Entries().size());
    if (!dialogs->AskEmptyPages(values))
        return;
    // Opened only after the dialog was accepted, so cancelling leaves no empty step behind.
    recorder_->Begin(kStepAddEmptyPages);
    part->AppendLines(*recorder_, values.systemCount, values.measuresPerSystem);
    recorder_->End();
    Repaginate();
    RedrawView();
}

// Fills the dialog from the first system, the current block and the current row, then applies the
// chosen options in a fixed order: indent, measures per system, spacing, punctuation. All of it
// forms one undo step, including the clearing of the scanned-layout flag.
void CScoreEditor::FormatScore() {
    IScoreEditorDialogs* dialogs = GetScoreEditorDialogs();
    CPart* part = EnsureSynced() ? part_ : nullptr;
    CSystemManager* manager = part ? part->GetSystemManager() : nullptr;
    if (!dialogs || !recorder_ || !manager)
        return;
    CFormatScoreValues values;
    values.metric = prefs::GetPrefInt(GetProgramOwner(), ProgPref::kDisplayUnits) == 1;
    if (block_)
        values.measuresPerSystem = static_cast<int>(block_->Entries().size());
    // The indent comes from system 0, not the current system, because SetFirstLineIndent is what
    // applies it later.
    if (const CSystem* first = manager->GetSystem(0))
        values.firstSystemIndent = first->GetFavSysParam(kParamLeftIndent);
    if (block_)
        values.betweenSystems = block_->GetVerticalMargin();
    if (row_) {
        values.overStaff = row_->GetGapAbove();
        values.belowStaff = row_->GetGapBelow();
    }
    if (!dialogs->AskFormatScore(values))
        return;
    recorder_->Begin(kStepFormatScore);
    // The lambda uses values, part and the recorder by reference; they outlive it because
    // RunBusyWork returns only after the work.
    RunBusyWork([&](CProgressTracker* progress) {
        progress->SetStatusTextId(kStepFormatScore);
        progress->PushRange(kFormatScoreSteps);
        if (values.setupIndents)
            part->SetFirstLineIndent(*recorder_, values.firstSystemIndent);
        progress->Advance();
        if (values.setMeasuresPerSystem) {
            // The line breaks are brought up to date first, since the indent may just have changed
            // and the next call works on the part's lines.
            part->Repaginate();
            // The range 0 to INT_MAX takes in the whole part, however many lines it has.
            part->SetSystemsPerLine(*recorder_, 0, INT_MAX, values.measuresPerSystem);
        }
        progress->Advance();
        if (values.setupSpacing)
            part->SetAllMeasureParams(*recorder_, values.betweenSystems, values.overStaff, values.belowStaff);
        progress->Advance();
        if (values.applyPunctuation)
            part->RespaceAll(*recorder_);
        progress->Advance();
        progress->PopRange();
    });
    ClearScannedLayout(*score_, *recorder_);
    recorder_->End();
    Repaginate();
    RedrawView();
}

// The dialog also carries a program preference, so it has two results: the preference, and the
// options for this one run.
void CScoreEditor::UnifyScore() {
    IScoreEditorDialogs* dialogs = GetScoreEditorDialogs();
    CPart* part = EnsureSynced() ? part_ : nullptr;
    if (!dialogs || !recorder_ || !part)
        return;
    IPropertiesOwner* program = GetProgramOwner();
    CUnifyScoreValues values;
    values.launchAfterRecognition = prefs::GetPrefBool(program, ProgPref::kUnifyAfterRecognition);
    const bool ok = dialogs->AskUnifyScore(values);
    // Stored before the answer is tested, so the launch-after-recognition choice is kept even if
    // the user cancels the unifying itself.
    if (program)
        program->SetPrefBool(ProgPref::kUnifyAfterRecognition, values.launchAfterRecognition);
    if (!ok)
        return;
    // The step is opened and closed here, where the views may hear of it, not on the worker.
    recorder_->Begin(kStepUnifyScore);
    RunBusyWork([&](CProgressTracker* progress) {
        progress->SetStatusTextId(kStepUnifyScore);
        // The tracker goes along so that the part can report its own progress; no range is pushed
        // here.
        part->UnifyScore(*recorder_, values.options, progress);
    });
    recorder_->End();
    Repaginate();
    RedrawView();
}

// Returns false only after Apply. OK, any other answer and a command that cannot run all return
// true.
bool CScoreEditor::PageSetup() {
    IScoreEditorDialogs* dialogs = GetScoreEditorDialogs();
    CPart* part = EnsureSynced() ? part_ : nullptr;
    if (!dialogs || !recorder_ || !part)
        return true;
    CPageSetupValues values;
    values.formats = part->PageFormats();
    values.partCount = score_->GetPartCount();
    values.minimizeReformatting =
        prefs::GetPrefInt(view_ ? view_->GetDocumentPrefs() : nullptr, DocPref::kMinimizeReformatting) != 0;
    const int answer = dialogs->AskPageSetup(values);
    if (answer != CPageSetupValues::kOK && answer != CPageSetupValues::kApply)
        return true;
    recorder_->Begin(kStepPageSettings);
    RunBusyWork([&](CProgressTracker* progress) {
        // With applyToAllParts and 3 parts the loop visits parts 0, 1 and 2; without it, it runs
        // once, on the current part. Either way the formats are those edited from the current
        // part.
        const int count = values.applyToAllParts ? score_->GetPartCount() : 1;
        progress->PushRange(count);
        for (int i = 0; i < count; ++i) {
            CPart* target = values.applyToAllParts ? score_->GetPart(i) : part;
            if (target)
                target->SetPageTemplates(*recorder_, values.formats, values.minimizeReformatting, progress);
            // Advances for a null part too, so the range pushed with count is used up exactly.
            progress->Advance();
        }
        progress->PopRange();
    });
    ClearScannedLayout(*score_, *recorder_);
    recorder_->End();
    // Other parts may have new page formats as well, so the score is repaginated as a whole, and
    // the editor then syncs with the result before the view is redrawn.
    score_->Repaginate(nullptr);
    SyncWithScore();
    RedrawView();
    return answer != CPageSetupValues::kApply;
}

// Edits the title, composer, part name, visibility flags and two text styles in one dialog and
// records the changes as one step. The styles are changed in a local copy and reach the score only
// through an operation, which keeps them undoable.
void CScoreEditor::EditScoreHeader() {
    IScoreEditorDialogs* dialogs = GetScoreEditorDialogs();
    CPart* part = EnsureSynced() ? part_ : nullptr;
    // The score may still be null at this point, hence the fallback; the test below returns before
    // score_ is used if there is no part.
    CETextStyleMgr styles = score_ ? score_->TextStyles() : CETextStyleMgr();
    // Styles 2 and 3 are indexed below, so at least four must exist.
    if (!dialogs || !recorder_ || !part || styles.GetSize() <= kComposerStyle)
        return;
    CScoreHeaderValues values;
    values.showTitle = part->GetParam(CPart::kParamShowTitle) != 0;
    values.title = score_->GetTitle();
    values.showComposer = part->GetParam(CPart::kParamShowComposer) != 0;
    values.composer = score_->GetComposer();
    values.partName = part->GetName();
    values.titleFont = styles.GetAt(kTitleStyle).GetFontDesc();
    values.titleColour = styles.GetAt(kTitleStyle).colour;
    values.composerFont = styles.GetAt(kComposerStyle).GetFontDesc();
    values.composerColour = styles.GetAt(kComposerStyle).colour;
    // Kept to tell which fonts the user really changed.
    const CScoreHeaderValues before = values;
    if (!dialogs->EditScoreHeader(values))
        return;
    // A font left as it was keeps its record byte for byte.
    if (!(values.titleFont == before.titleFont))
        styles.GetAt(kTitleStyle).SetFontDesc(values.titleFont);
    if (!(values.composerFont == before.composerFont))
        styles.GetAt(kComposerStyle).SetFontDesc(values.composerFont);
    // Colours need no such test: writing back an equal colour leaves the copy equal to the score's
    // styles.
    styles.GetAt(kTitleStyle).colour = values.titleColour;
    styles.GetAt(kComposerStyle).colour = values.composerColour;
    recorder_->Begin(kCaptionChangeHeader);
    recorder_->Execute(std::make_unique<COpScoreTitleComposer>(score_, values.title, values.composer));
    part->SetName(*recorder_, values.partName);
    part->ChangeParam(*recorder_, CPart::kParamShowTitle, values.showTitle ? 1 : 0);
    part->ChangeParam(*recorder_, CPart::kParamShowComposer, values.showComposer ? 1 : 0);
    // Compared as a whole, so a step in which only the texts or flags changed carries no style
    // operation.
    if (!(styles == score_->TextStyles()))
        recorder_->Execute(std::make_unique<COpScoreTextStylesChange>(score_, styles));
    recorder_->End();
    Repaginate();
    RedrawView();
}
