// The score view's position dialogs: the System Manager and the spacing dialog over the current line.
#include "app/Brevisto4Doc.h"
#include "app/RequestFlags.h"
#include "app/ui/AppMenus.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/CheckedMessageBox.h"
#include "app/ui/MultiExtDocTemplate.h"
#include "dialogs/ui/SmallScoreDlgs.h"
#include "dialogs/ui/ZazSpacingDlg.h"
#include "dialogs/ui/ZazSystemDlg.h"
#include "editing/ScoreEditor.h"
#include "platform/UiService.h"
#include "platform/ui/CommandTable.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"

#include <algorithm>

namespace app {

namespace {
constexpr unsigned kCmdSystemManager = 32819;
constexpr unsigned kCmdStaffSpacing = 35025;
// The caption of the questions the position dialogs ask: the program's title.
constexpr unsigned kIdsProgramTitle = 0;
constexpr unsigned kIdsDoNotDisplayAgain = 30;

// The dialog marks the current line in the view while it is open.
class LineMark {
public:
    // Sets the marking flags for exactly as long as this object lives. The destructor clears them
    // however the scope is left, so an early return or an exception cannot leave the line marked.
    // It keeps only a reference, so the editor must outlive it, and copying is forbidden because a
    // second copy would clear the flags too early.
    LineMark(CScoreEditor& editor, bool rows) : editor_(editor) { editor_.SetHighlightFlags(true, rows); }
    ~LineMark() { editor_.SetHighlightFlags(false, false); }
    LineMark(const LineMark&) = delete;
    LineMark& operator=(const LineMark&) = delete;

private:
    CScoreEditor& editor_;
};
} // namespace

void CBrevisto4View::RegisterPositionDialogCommands() {
    // Hands the dialog class a callback for its checked questions. The lambda captures nothing, so
    // it does not depend on this view staying alive.
    CZazPrevNextDialog::SetQuestion(
        [](unsigned text, unsigned first, unsigned second, unsigned third, int& check) {
            return ShowCheckedQuestion(kIdsProgramTitle, text, kIdsDoNotDisplayAgain, first, second, third,
                                       &check);
        });
    OnCommand(kCmdSystemManager, [this] { OpenSystemManager(false); });
    OnCommand(ID_GOTO, [this] { OpenGoToDialog(); });
    // Going to a place needs only an editor, while the two dialogs below also need a current line,
    // so their commands have a stricter update rule.
    platform::CommandTarget::OnUpdate(ID_GOTO,
                                      [this](platform::CmdUI& cmd) { cmd.Enable(editor_ != nullptr); });
    OnCommand(kCmdStaffSpacing, [this] { OpenSpacingDialog(); });
    for (unsigned id : {kCmdSystemManager, kCmdStaffSpacing})
        platform::CommandTarget::OnUpdate(id, [this](platform::CmdUI& cmd) {
            cmd.Enable(editor_ && editor_->GetCurrentLine() != nullptr);
        });
}

void CBrevisto4View::OpenSystemManager(bool afterRecognition) {
    CBrevisto4Doc* doc = GetDoc();
    // The order of the tests matters: DropStaleEditor runs first, and editor_ is dereferenced only
    // once it has returned true.
    if (!DropStaleEditor() || !doc || !editor_->GetCurrentLine())
        return;
    CZazSystemDlg dialog(this);
    dialog.SetEditor(editor_.get());
    dialog.SetOpenedAfterRecognition(afterRecognition);
    int result = platform::IDCANCEL;
    {
        // The inner block ends the marking as soon as the dialog closes, before a new document is
        // made or any view is updated.
        LineMark mark(*editor_, false);
        result = dialog.DoModal();
    }
    if (result == platform::IDOK && dialog.WantsNewDocument()) {
        auto* app = CBrevisto4App::Get();
        auto* zaz = app ? dynamic_cast<CBrevistoMultiDocTemplate*>(app->GetZazTemplate()) : nullptr;
        CPart* part = dialog.Rows().GetPart();
        // A new document needs both the template and a part. If either is absent, made is null and
        // the whole branch is passed over.
        if (CBrevisto4Doc* made = zaz && part ? zaz->NewDocumentFromPart(doc, part) : nullptr) {
            CScore* score = made->GetScore();
            CPart* copy = score ? score->GetPart(0) : nullptr;
            // The rows are applied to the part inside the new document and recorded by that
            // document's own undo recorder, not by the one of the document the dialog was opened
            // on.
            if (copy && made->GetUndoRecorder())
                dialog.Rows().ApplyToNewPart(*made->GetUndoRecorder(), *copy, dialog.ApplyKinds());
            made->UpdateAllViews(nullptr);
        }
    }
    // Runs after OK and Cancel alike, so the pages and all views are brought up to date whatever
    // the answer was.
    if (CPart* part = editor_->GetCurrentPart())
        part->Repaginate();
    doc->UpdateAllViews(nullptr);
}

void CBrevisto4View::OpenGoToDialog() {
    CBrevisto4Doc* doc = GetDoc();
    CScore* score = doc ? doc->GetScore() : nullptr;
    if (!DropStaleEditor() || !score)
        return;
    // The status bar's panes ask for the page or the measure kind through the request word.
    const int pending = static_cast<int>((GetRequestFlags() & REQ_GOTO_KIND) >> REQ_GOTO_KIND_SHIFT);
    // Cleared once the kind has been read and before the dialog opens, so that a later plain Go To
    // does not inherit the same request.
    ClearRequest(REQ_GOTO_KIND);
    CGotoDlg dialog(pending, this);
    auto& part = dialog.locations[CGotoDlg::kPart];
    // The editor counts from 0 and the dialog shows numbers from 1. The maximum is held at 1 or
    // more, so an empty score still gives a usable range.
    part.maximum = std::max(score->GetPartCount(), 1);
    part.current = editor_->GetPartIndex() + 1;
    auto& page = dialog.locations[CGotoDlg::kPage];
    page.maximum = std::max(editor_->GetScorePageCount(), 1);
    page.current = editor_->GetPageIndex() + 1;
    auto& system = dialog.locations[CGotoDlg::kMeasure];
    const CPart* current = editor_->GetCurrentPart();
    const CSystemManager* manager = current ? current->GetSystemManager() : nullptr;
    system.maximum = std::max(manager ? manager->GetSystemCount() : 0, 1);
    const CSystemBlock* line = editor_->GetCurrentLine();
    const CSystem* first = line ? line->GetFirstSystem() : nullptr;
    // The measure field starts at the first system of the current line, or at 1 when there is no
    // line or no system manager.
    system.current = manager && first ? manager->IndexOfSystem(first) + 1 : 1;
    auto* app = CBrevisto4App::Get();
    platform::DocTemplate* zaz = app ? app->GetZazTemplate() : nullptr;
    dialog.newViewAllowed = zaz != nullptr;
    if (dialog.DoModal() != platform::IDOK)
        return;
    // This view stays the target unless a new frame was asked for, opened, and has an editor ready
    // for use.
    CBrevisto4View* target = this;
    if (dialog.openInNewView && zaz)
        if (auto* opened = dynamic_cast<CBrevisto4View*>(zaz->OpenNewFrame(doc));
            opened && opened->DropStaleEditor())
            target = opened;
    const int kind = CGotoDlg::CurrentKind();
    const auto& chosen = dialog.locations[static_cast<size_t>(kind)];
    // Indexed by the dialog's kind, so the order here has to follow the numbering of CGotoDlg's
    // kinds.
    static constexpr int kEditorKinds[] = {CScoreEditor::kGoToPart, CScoreEditor::kGoToPage,
                                           CScoreEditor::kGoToSystem};
    // Subtracting the minimum turns the shown number back into an index: with a minimum of 1, an
    // entry of 5 goes to index 4.
    target->editor_->GoTo(kEditorKinds[kind], chosen.current - chosen.minimum);
    target->UpdateAllViews();
}

void CBrevisto4View::OpenSpacingDialog() {
    CBrevisto4Doc* doc = GetDoc();
    if (!DropStaleEditor() || !doc || !editor_->GetCurrentLine())
        return;
    CZazSpacingDlg dialog(this);
    dialog.SetEditor(editor_.get());
    {
        // Unlike the System Manager, this dialog has the rows flag set as well while it is open.
        LineMark mark(*editor_, true);
        dialog.DoModal();
    }
    doc->UpdateAllViews(nullptr);
}

} // namespace app
