// The score view's position dialogs: the System Manager and the spacing dialog over the current line.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/CheckedMessageBox.h"
#include "app/ui/MultiExtDocTemplate.h"
#include "dialogs/ui/ZazSpacingDlg.h"
#include "dialogs/ui/ZazSystemDlg.h"
#include "editing/ScoreEditor.h"
#include "platform/UiService.h"
#include "platform/ui/CommandTable.h"
#include "score/Part.h"
#include "score/Score.h"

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
    LineMark(CScoreEditor& editor, bool rows) : editor_(editor) { editor_.SetHighlightFlags(true, rows); }
    ~LineMark() { editor_.SetHighlightFlags(false, false); }
    LineMark(const LineMark&) = delete;
    LineMark& operator=(const LineMark&) = delete;

private:
    CScoreEditor& editor_;
};
} // namespace

void CBrevisto4View::RegisterPositionDialogCommands() {
    CZazPrevNextDialog::SetQuestion(
        [](unsigned text, unsigned first, unsigned second, unsigned third, int& check) {
            return ShowCheckedQuestion(kIdsProgramTitle, text, kIdsDoNotDisplayAgain, first, second, third,
                                       &check);
        });
    OnCommand(kCmdSystemManager, [this] { OpenSystemManager(false); });
    OnCommand(kCmdStaffSpacing, [this] { OpenSpacingDialog(); });
    for (unsigned id : {kCmdSystemManager, kCmdStaffSpacing})
        platform::CommandTarget::OnUpdate(id, [this](platform::CmdUI& cmd) {
            cmd.Enable(editor_ && editor_->GetCurrentLine() != nullptr);
        });
}

void CBrevisto4View::OpenSystemManager(bool afterRecognition) {
    CBrevisto4Doc* doc = GetDoc();
    if (!DropStaleEditor() || !doc || !editor_->GetCurrentLine())
        return;
    CZazSystemDlg dialog(this);
    dialog.SetEditor(editor_.get());
    dialog.SetOpenedAfterRecognition(afterRecognition);
    int result = platform::IDCANCEL;
    {
        LineMark mark(*editor_, false);
        result = dialog.DoModal();
    }
    if (result == platform::IDOK && dialog.WantsNewDocument()) {
        auto* app = CBrevisto4App::Get();
        auto* zaz = app ? dynamic_cast<CBrevistoMultiDocTemplate*>(app->GetZazTemplate()) : nullptr;
        CPart* part = dialog.Rows().GetPart();
        if (CBrevisto4Doc* made = zaz && part ? zaz->NewDocumentFromPart(doc, part) : nullptr) {
            CScore* score = made->GetScore();
            CPart* copy = score ? score->GetPart(0) : nullptr;
            if (copy && made->GetUndoRecorder())
                dialog.Rows().ApplyToNewPart(*made->GetUndoRecorder(), *copy, dialog.ApplyKinds());
            made->UpdateAllViews(nullptr);
        }
    }
    if (CPart* part = editor_->GetCurrentPart())
        part->Repaginate();
    doc->UpdateAllViews(nullptr);
}

void CBrevisto4View::OpenSpacingDialog() {
    CBrevisto4Doc* doc = GetDoc();
    if (!DropStaleEditor() || !doc || !editor_->GetCurrentLine())
        return;
    CZazSpacingDlg dialog(this);
    dialog.SetEditor(editor_.get());
    {
        LineMark mark(*editor_, true);
        dialog.DoModal();
    }
    doc->UpdateAllViews(nullptr);
}

} // namespace app
