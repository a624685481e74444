#pragma once
// The base of the dialogs that edit what belongs to the editor's current position (the System Manager,
// the spacing dialog): six buttons walk the editor to the previous or next part, page or line while the
// dialog stays open, and changes not yet applied are confirmed before they are left behind.
#include "dialogs/ui/ScoreDialog.h"

#include <array>
#include <functional>

class CScoreEditor;
class QPushButton;
class QWidget;

class CZazPrevNextDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_PREV_PART = 1029,
        IDC_PREV_PAGE = 1030,
        IDC_PREV_SYSTEM = 1031,
        IDC_NEXT_SYSTEM = 1032,
        IDC_NEXT_PAGE = 1033,
        IDC_NEXT_PART = 1034,
    };
    // The three answers of a question with a check box: its first, second and third button.
    enum : int { kFirstButton = 6, kSecondButton = 7, kThirdButton = 2 };

    explicit CZazPrevNextDialog(QWidget* parent = nullptr);

    // Set by the opener before the dialog runs; not owned.
    void SetEditor(CScoreEditor* editor) { editor_ = editor; }
    CScoreEditor* GetEditor() const { return editor_; }
    bool IsPending() const { return pending_; }

    void OnInitDialog() override;
    void UpdateNavigationButtons();
    // What a walk button does: leave the position, move the editor, load the new position.
    void Navigate(int id);

    // A question with a check box, answered kFirstButton, kSecondButton or kThirdButton; the check box's
    // state goes to `check`. The program installs the box it shows; without one the UI service answers
    // (tests), else the question counts as cancelled.
    using Question = std::function<int(unsigned textId, unsigned firstId, unsigned secondId, unsigned thirdId,
                                       int& check)>;
    static void SetQuestion(Question question);
    static int Ask(unsigned textId, unsigned firstId, unsigned secondId, unsigned thirdId, int& check);

protected:
    virtual bool LeavePosition() { return true; }
    // True when the user lets the dialog go on: pending changes are applied, dropped or kept by the
    // remembered answer or the user's.
    virtual bool ConfirmPendingChanges();
    virtual void LoadPosition() {}
    virtual void ApplyChanges() {}
    // The six walk buttons in a row, for a subclass's layout.
    QWidget* MakeNavigationRow();

    CScoreEditor* editor_ = nullptr;
    bool pending_ = false;

private:
    std::array<QPushButton*, 6> buttons_{};
};
