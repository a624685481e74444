#pragma once
// The "Spacing" dialog: the vertical spacing of the editor's current line (each staff's distances above
// and below and its line distance, the line's system spacing and top offset). Every change is applied at
// once so the view shows it; the changes made at one position are one undo step "Change spacing".
#include "dialogs/ui/PrevNextDialog.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class COperationRecorder;
class CScrollListBox;
class CSpinArrows;
class CSystemBlock;
class QLineEdit;

class CZazSpacingDlg : public CZazPrevNextDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_LIST = 1120,
        IDC_TOP = 1152,
        IDC_BOTTOM = 1153,
        IDC_LINE = 1154,
        IDC_SYSTEM_SPACING = 1155,
        IDC_TOP_OFFSET = 1156,
        IDC_SPIN_TOP = 2061, // to 2065, one per edit in the same order
        IDC_COPY_TARGET = 1138,
        IDC_COPY = 1028,
    };
    enum : int { kNextSystems = 0, kAllSystems = 1 };

    explicit CZazSpacingDlg(QWidget* parent = nullptr);

    void OnInitDialog() override;
    bool OnOK() override;
    void reject() override;

    // Applies the dialog's values to the current line, and with `following` to the part's later lines.
    void ApplySpacing(bool following);
    // Starts editing a staff's top (column 3), bottom (4) or line distance (5); false for another column.
    bool StartInPlaceEdit(int line, int column);
    bool IsEditing() const { return selectedRow_ >= 0; }
    void Copy();
    // What an arrow press of spin `id` does.
    void Spin(int id, int step);
    // Score units per display unit (tenths of an inch, or millimetres with metric units).
    static double UnitSize();
    CScrollListBox* List() const { return list_; }
    std::string LineText(int line) const;

protected:
    bool LeavePosition() override;
    bool ConfirmPendingChanges() override { return LeavePosition(); }
    void LoadPosition() override;

private:
    struct Staff {
        int32_t top = 0;
        int32_t bottom = 0;
        int32_t line = 0;
        std::string text; // name and abbreviation columns
    };
    void BuildLayout();
    void FillList();
    void CloseInPlaceEdit();
    // Reads the edits; false (nothing applied) while one holds no number within its range.
    bool ReadFields(bool tell);
    void WriteFields();
    void SetSpins();
    void OnEditChanged(int id);
    // Field k in score units: the exact stored value while its text is the one the dialog wrote, so that
    // an untouched field is never rounded through the display units.
    int32_t ScoreValue(int k) const;
    CSystemBlock* Line() const;

    std::vector<Staff> staves_;
    double top_ = 10.0;
    double bottom_ = 10.0;
    double line_ = 10.0;
    double systemSpacing_ = 0;
    double topOffset_ = 0;
    int selectedRow_ = -1;
    std::array<QString, 5> written_{};
    std::array<int32_t, 5> exact_{};
    COperationRecorder* recorder_ = nullptr;
    bool opened_ = false;
    bool stepOpen_ = false;
    // While the dialog itself writes the edits, their changes apply nothing.
    bool writing_ = false;

    CScrollListBox* list_ = nullptr;
    std::array<QLineEdit*, 5> edits_{};
    std::array<CSpinArrows*, 5> spins_{};
};
