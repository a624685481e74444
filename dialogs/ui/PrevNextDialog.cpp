/*
 * Moves the score editor from within an open dialog and asks what to do with unapplied changes. A
 * table ties each button id to the editor's test and its move; the same table creates the buttons,
 * enables them and carries out a click. Navigate first asks LeavePosition, then moves the editor
 * and calls LoadPosition, so a subclass supplies those hooks and ApplyChanges.
 * ConfirmPendingChanges is not called by the base class; a subclass calls it where changes could
 * be lost.
 */
#include "dialogs/ui/PrevNextDialog.h"

#include "editing/ScoreEditor.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

constexpr unsigned kIdsSomeChangesWereDone = 112;
constexpr unsigned kIdsDoNotDisplayAgain = 30;
constexpr unsigned kIdsApply = 24634;
constexpr unsigned kIdsDiscard = 24650;
constexpr unsigned kIdsCancel = 24603;
// Preference 769: what leaving a position with pending changes does.
// 0 asks.
constexpr int kApplyPending = 1;
constexpr int kDiscardPending = 2;

// A static inside the function is created at first use, so a question can be installed during
// start-up regardless of initialization order.
CZazPrevNextDialog::Question& InstalledQuestion() {
    static CZazPrevNextDialog::Question question;
    return question;
}

struct Walk {
    int id;
    const char* text;
    bool (CScoreEditor::*can)();
    void (CScoreEditor::*go)();
};
// In the order of the buttons from left to right. The number of entries must match the size of
// buttons_, which MakeNavigationRow uses as its loop bound.
constexpr Walk kWalks[] = {
    {CZazPrevNextDialog::IDC_PREV_PART, "<< Prev Pa&rt", &CScoreEditor::CanGoPrevPart,
     &CScoreEditor::GoPrevPart},
    {CZazPrevNextDialog::IDC_PREV_PAGE, "<< Prev Pag&e", &CScoreEditor::CanGoPrevPage,
     &CScoreEditor::GoPrevPage},
    {CZazPrevNextDialog::IDC_PREV_SYSTEM, "<< Prev S&ystem", &CScoreEditor::CanGoPrevSystem,
     &CScoreEditor::GoPrevSystem},
    {CZazPrevNextDialog::IDC_NEXT_SYSTEM, "Next &System >>", &CScoreEditor::CanGoNextSystem,
     &CScoreEditor::GoNextSystem},
    {CZazPrevNextDialog::IDC_NEXT_PAGE, "Next Pa&ge >>", &CScoreEditor::CanGoNextPage,
     &CScoreEditor::GoNextPage},
    {CZazPrevNextDialog::IDC_NEXT_PART, "Next &Part >>", &CScoreEditor::CanGoNextPart,
     &CScoreEditor::GoNextPart},
};

} // namespace

CZazPrevNextDialog::CZazPrevNextDialog(QWidget* parent) : CScoreDialog(parent) {}

// An empty function removes the installed box, and Ask goes back to the UI service.
void CZazPrevNextDialog::SetQuestion(Question question) {
    InstalledQuestion() = std::move(question);
}

int CZazPrevNextDialog::Ask(unsigned textId, unsigned firstId, unsigned secondId, unsigned thirdId,
                            int& check) {
    if (InstalledQuestion())
        return InstalledQuestion()(textId, firstId, secondId, thirdId, check);
    platform::CheckedBoxRequest request;
    request.text = platform::LoadString(textId);
    request.checkText = platform::LoadString(kIdsDoNotDisplayAgain);
    request.buttons = {platform::LoadString(firstId), platform::LoadString(secondId),
                       platform::LoadString(thirdId)};
    request.flags = platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION;
    // No answer from the service counts as the third button, which callers treat as cancel.
    return platform::Ui().AnswerCheckedBox(request, check).value_or(kThirdButton);
}

QWidget* CZazPrevNextDialog::MakeNavigationRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (size_t k = 0; k < buttons_.size(); ++k) {
        buttons_[k] = new QPushButton(QString::fromUtf8(kWalks[k].text), row);
        // Buttons in a QDialog are auto-default otherwise, and Enter could then walk to another
        // position.
        buttons_[k]->setAutoDefault(false);
        SetControlId(buttons_[k], kWalks[k].id);
        connect(buttons_[k], &QPushButton::clicked, this, [this, id = kWalks[k].id] { Navigate(id); });
        layout->addWidget(buttons_[k]);
    }
    return row;
}

void CZazPrevNextDialog::OnInitDialog() {
    UpdateNavigationButtons();
}

// The editor is tested first, so without one the buttons are disabled and no member is called on
// null.
void CZazPrevNextDialog::UpdateNavigationButtons() {
    for (const Walk& walk : kWalks)
        EnableDlgItem(walk.id, editor_ && (editor_->*walk.can)());
}

// A refusal by LeavePosition ends this before the editor moves. The new position is loaded after
// the move, and the buttons are refreshed last because the ends of the score may now be reached.
void CZazPrevNextDialog::Navigate(int id) {
    if (!LeavePosition())
        return;
    if (editor_)
        for (const Walk& walk : kWalks)
            if (walk.id == id) {
                (editor_->*walk.go)();
                editor_->RedrawView();
                LoadPosition();
            }
    UpdateNavigationButtons();
}

bool CZazPrevNextDialog::ConfirmPendingChanges() {
    if (!pending_)
        return true;
    IPropertiesOwner* owner = GetProgramOwner();
    const int remembered = prefs::GetPrefInt(owner, ProgPref::kSystemManagerPendingChanges);
    if (remembered == kApplyPending) {
        ApplyChanges();
        return true;
    }
    if (remembered == kDiscardPending)
        return true;
    int check = 0;
    const int answer = Ask(kIdsSomeChangesWereDone, kIdsApply, kIdsDiscard, kIdsCancel, check);
    // Cancel returns before the preference is written, so a ticked check box does not make it the
    // remembered answer.
    if (answer == kThirdButton)
        return false;
    const bool apply = answer == kFirstButton;
    if (apply)
        ApplyChanges();
    else
        pending_ = false;
    if (check && owner)
        owner->SetPrefInt(ProgPref::kSystemManagerPendingChanges, apply ? kApplyPending : kDiscardPending);
    return true;
}
