#pragma once
// The "System Manager": one list line per regular staff of the score, the current part's lines editable
// in place (name, abbreviation, voice instruments), check boxes for the visibility of the staves on the
// visible lines and of the selected staff's voices, and an apply over a chosen range of lines.
#include "dialogs/SystemManagerRows.h"
#include "dialogs/ui/PrevNextDialog.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CScrollListBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CZazSystemDlg : public CZazPrevNextDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_LIST = 1120,
        IDC_ROW_CHECK = 1040,   // 1040-1047
        IDC_VOICE_CHECK = 1048, // 1048-1051
        IDC_SEPARATOR = 1088,
        IDC_APPLY_VISIBILITY = 1052,
        IDC_APPLY_NAMES = 1053,
        IDC_APPLY_VOICES = 1054,
        IDC_CONTROLLING = 1136,
        IDC_APPLY_TO = 1138,
        IDC_NAME_EDIT = 1139,
        IDC_ABBR_EDIT = 1153,
        IDC_VOICE_EDIT = 1140,
        IDC_APPLY = 1028,
        IDC_APPLY_TO_NEW = 1027,
        IDC_INSTRUMENT_TEMPLATES = 2012,
    };
    static constexpr int kRowChecks = 8;
    // Controlling system and apply range, by combo index.
    enum : int { kActive = 0, kSuper = 1 };
    enum : int { kRangeSystem, kRangeSystemPlus, kRangeScorePart, kRangeSuperSystem, kRangeAll };

    explicit CZazSystemDlg(QWidget* parent = nullptr);

    // Set before the dialog runs: the report after recognition opened it.
    void SetOpenedAfterRecognition(bool value) { afterRecognition_ = value; }
    void OnInitDialog() override;
    bool OnOK() override;
    void reject() override;

    // The apply (ask: OK asks the data-loss question); `result` gets 1 (apply), 6 (new document) or 2.
    bool Apply(bool ask, int* result);
    // "Apply to New": true when the dialog ends for a new document.
    bool ApplyToNew();
    bool WantsNewDocument() const { return wantsNew_; }
    CSystemManagerRows::Kinds ApplyKinds() const;
    const CSystemManagerRows& Rows() const { return rows_; }
    CSystemManagerRows& Rows() { return rows_; }

    // The controls as the user works them (tests drive them the same way).
    void ClickRowCheck(int k);
    void ClickVoiceCheck(int v);
    void ClickApplyCheck(int id);
    void SetControlling(int index);
    void SetApplyRange(int index);
    // Starts an in-place edit of a list cell; false when the cell may not be edited.
    bool StartInPlaceEdit(int line, int column);
    bool IsEditing() const { return editing_ != 0; }
    void CommitInPlaceEdit();
    void FinishInPlaceEdit();
    QComboBox* NameEditor() const { return nameEdit_; }
    QLineEdit* AbbreviationEditor() const { return abbrEdit_; }
    QComboBox* VoiceEditor() const { return voiceEdit_; }
    CScrollListBox* List() const { return list_; }
    // The current part's first list line.
    int FirstLineOfPart() const { return firstLine_; }
    bool Permission(int entry) const { return perms_.at(size_t(entry)) != 0; }
    std::string LineText(int line) const;

protected:
    bool LeavePosition() override;
    void LoadPosition() override;
    void ApplyChanges() override { Apply(false, nullptr); }

private:
    static constexpr uint8_t kLineTicked = 0x01;
    static constexpr uint8_t kLineOtherPart = 0x10;
    static constexpr uint8_t kLineFixed = 0x20;

    void BuildLayout();
    void FillList();
    void RefreshRows();
    void PlaceRowCheckBoxes();
    void UpdateVoiceCheckBoxes();
    void UpdatePermissions();
    void UpdateApplyCheckBoxes();
    void UpdateApplyButtons();
    std::string RowText(const CSystemManagerRow& row, int i) const;
    // The row of a current-part line, -1 for another part's.
    int RowOfLine(int line) const;
    bool IsLineTicked(int row) const;
    void CommitName();
    // "Add New Part...": the instrument templates dialog starting with Add; the template chosen there
    // (one step "Change score voices") names the row.
    void AddNewPart();
    void OnListClick(QPoint point);

    CSystemManagerRows rows_;
    bool afterRecognition_ = false;
    bool wantsNew_ = false;
    int controlling_ = kActive;
    int range_ = kRangeAll;
    std::array<uint8_t, 12> perms_{};
    std::vector<uint8_t> lineFlags_;
    int firstLine_ = 0;
    // The editor open over the list (0 none, else its control id) and the cell it edits.
    int editing_ = 0;
    int editLine_ = -1;
    int editColumn_ = -1;
    std::vector<std::string> instrumentNames_;

    CScrollListBox* list_ = nullptr;
    std::array<QCheckBox*, kRowChecks> rowChecks_{};
    std::array<QCheckBox*, 4> voiceChecks_{};
    QComboBox* nameEdit_ = nullptr;
    QLineEdit* abbrEdit_ = nullptr;
    QComboBox* voiceEdit_ = nullptr;
};
