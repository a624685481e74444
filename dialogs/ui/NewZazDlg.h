#pragma once
// "New Brevisto Document": title, composer and part name, the kind of system (from the system templates),
// the counts and spacings of a custom system, automatic clefs, the page formats and the default tempo. In
// its second mode, "New Part Settings", it describes a part to add to an open score.
#include "platform/ui/Dialog.h"
#include "score/SystemTemplateTable.h"

#include <string>
#include <vector>

class CDialogDocumentPageSetup;
class CScore;
class IPropertiesOwner;
class QComboBox;
class QLineEdit;

class CNewZazDlg : public platform::Dialog {
    Q_OBJECT
public:
    // Control ids.
    enum : int {
        IDC_SHOW_TITLE = 1050,
        IDC_SHOW_COMPOSER = 1051,
        IDC_TITLE = 1162,
        IDC_COMPOSER = 1163,
        IDC_PART_NAME = 1164,
        IDC_SYSTEM_TYPE = 1136,
        IDC_SYSTEM_TYPE_LABEL = 1088,
        IDC_STAVES = 1152,
        IDC_SYSTEMS = 1153,
        IDC_STAFF_SPACING = 1154,
        IDC_SYSTEM_SPACING = 1155,
        IDC_LINE_SPACING = 1156,
        IDC_MEASURES = 1157,
        IDC_INSERT_CLEFS = 1040,
        IDC_PAGE_SETUP = 1024,
        IDC_TEMPO = 1025,
    };

    // `settings` keeps the remembered system type and custom values (null: the defaults).
    explicit CNewZazDlg(IPropertiesOwner* settings, QWidget* parent = nullptr);
    ~CNewZazDlg() override;

    // New-score mode; IDOK or IDCANCEL.
    int DoModal();
    // New-part mode: the score's title and composer are shown, only the kinds offered for a part listed.
    int DoModalForPart(const CScore& score);
    // Sets the new-part mode up for `score` (DoModalForPart does this first).
    void PrepareForPart(const CScore& score);
    // What exec() runs first; tests call it to script the dialog without a modal loop.
    void OnInitDialog();
    // OK: false (the dialog stays open) when a value is out of range; the user has been told.
    bool OnOK();
    void SelectSystemType(int type, bool force);
    void OnSelChangeSystemType();
    // The system-type index of the k-th offered item.
    int ItemToType(int item) const;
    // An arrow of the spin beside count `id`: one up or down, inside the count's range.
    void OnSpin(int id, int step);
    // Runs the page setup over a copy of the page formats; only its OK copies them back.
    void OnPageSetup();
    // "Tempo...": the tempo dialog; its OK gives the new score's default tempo.
    void OnTempo();

    const CNewScoreRequest& Request() const { return request_; }
    CNewScoreRequest& Request() { return request_; }
    bool IsPartMode() const { return partMode_; }
    QComboBox* SystemTypeBox() const { return systemType_; }

    // The system-type list: a "+" marks the kinds offered for a new part, two digits the staff count.
    static const std::vector<std::string>& SystemTypeItems();

    // Ranges of the counts and spacings (a value outside is refused, never wrapped).
    struct Range {
        int id;
        int low;
        int high;
    };
    static const std::vector<Range>& Ranges();

protected:
    // Runs the page setup modally; tests answer it themselves.
    virtual int RunPageSetup(CDialogDocumentPageSetup& dialog);

private:
    void BuildControls();
    void ShowFields();
    bool ReadFields();
    void ReadCustomSettings();
    void StoreCustomSettings();
    int CurrentType() const;

    IPropertiesOwner* settings_;
    CNewScoreRequest request_;
    bool partMode_ = false;
    bool initialised_ = false;
    QComboBox* systemType_ = nullptr;
    // System-type index of each listed item.
    std::vector<int> itemTypes_;
};
