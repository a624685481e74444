#pragma once
// "Instrument Templates": a copy of the score's template table in a list of name, abbreviation, instrument
// (or drum) and transposition, a strip of voice colours beside it, in-place editors for the cells, and the
// buttons that add a template or go back to the default set. Also the colour dialog with the program-wide
// memory of custom colours that the voice colours and other dialogs use.
#include "dialogs/ui/ScoreDialog.h"
#include "score/InstrumentTemplateTable.h"

#include <QListWidget>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class CScore;
class COperationRecorder;

// The system colour dialog over the program-wide memory of 16 custom colours (Windows colour values, red
// in the low byte), which lasts until the program ends.
class CBVColorDlg {
public:
    static constexpr int kCustomCount = 16;
    // An entry of the memory that holds no colour.
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

    // The initial colour goes into the memory at once.
    CBVColorDlg(uint32_t initial, unsigned flags = 0, QWidget* parent = nullptr);
    // IDOK (the chosen colour in `color` and in the memory) or IDCANCEL.
    int DoModal();
    uint32_t color;

    // Nothing when the colour is already kept; else the first empty entry, or entry 0 when none is empty.
    static void RememberCustomColor(uint32_t colour);
    static const std::array<uint32_t, kCustomCount>& CustomColors();
    // Back to the seven light colours the memory starts with (tests).
    static void ResetCustomColors();
    // Answers DoModal instead of the system dialog while set (tests): it may set `color`.
    using Script = std::function<int(CBVColorDlg&)>;
    static void SetScript(Script script);

private:
    QWidget* parent_;
};

class CInstrumentTemplatesDialog;

// The template rows: each row's data is its template's colour.
class CVoiceColorsListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CVoiceColorsListBox(CInstrumentTemplatesDialog* dialog);
    uint32_t RowColour(int row) const;
    void SetRowColour(int row, uint32_t colour);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    CInstrumentTemplatesDialog* dialog_;
};

// The colour bars beside the rows.
class CVoiceColorsStatic : public QWidget {
    Q_OBJECT
public:
    CVoiceColorsStatic(CVoiceColorsListBox* list, QWidget* parent);
    // The row beside `y` (strip coordinates), or -1.
    int RowAt(int y) const;
    // The bar of a row in strip coordinates; empty when the row does not show.
    QRect BarRect(int row) const;
    QSize sizeHint() const override { return {kWidth, 0}; }
    std::function<void(int row)> onDoubleClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    static constexpr int kWidth = 22;
    CVoiceColorsListBox* list_;
};

class CInstrumentTemplatesDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 137,
        IDC_LIST = 1120,
        IDC_STRIP = 1088,
        IDC_HEAD_NAME = 1172,
        IDC_HEAD_ABBR = 2119,
        IDC_HEAD_INSTRUMENT = 2120,
        IDC_HEAD_TRANSPOSE = 2121,
        IDC_INSTRUMENT_SCHEME = 1138,
        IDC_DRUM_SCHEME = 1143,
        IDC_DRUM_LABEL = 1089,
        IDC_TEXT_EDITOR = 1153,
        IDC_PROGRAM_EDITOR = 1137,
        IDC_DRUM_EDITOR = 1144,
        IDC_TRANSPOSE_EDITOR = 1142,
        IDC_UNUSED_1 = 1139,
        IDC_UNUSED_2 = 1140,
        IDC_ADD = 1025,
        IDC_DEFAULT = 1026,
        IDC_RESET_DEFAULT = 1027,
        IDC_INSTRUMENT_SETTINGS = 1035,
        IDC_FOR_ALL_FILES = 1168,
    };
    enum Column : int { kName = 0, kAbbreviation = 1, kInstrument = 2, kTranspose = 3 };
    // The cells' left edges in dialog units from the list's left edge.
    static constexpr int kColumnEdges[4] = {0, 85, 125, 203};
    static constexpr int kMaxTransposition = 24;

    // `folder`: where the user's and the default template files are (the user's side-file folder when
    // empty).
    explicit CInstrumentTemplatesDialog(QWidget* parent = nullptr, const std::string& folder = {});

    CInstrumentTemplateTable table{std::string()};
    // Set by a caller: a template is added as soon as the dialog opens.
    bool startWithAdd = false;
    int initialRow = 0;
    // After OK: whether a template was selected, and its name.
    bool GetSelectedName(std::string& name) const;

    void OnInitDialog() override;
    bool OnOK() override;
    void reject() override;

    // The handlers; tests call them as the controls do.
    void OnInstrumentScheme(int position);
    void OnDrumScheme(int position);
    void OnAdd();
    void OnDefault();
    void OnResetDefault();
    void OnInstrumentSettings();
    // A click at `point` in the list's viewport while an editor is open.
    void ClickAt(QPoint point);
    void OpenEditor(int column, int row);
    void CloseEditor(bool commit);
    bool IsEditing() const { return editRow_ >= 0; }
    int EditingColumn() const { return editColumn_; }
    void OnStripDoubleClick(int row);

    // The texts of a row's four cells as drawn.
    std::array<QString, 4> RowTexts(int row) const;
    bool IsPercussionRow(int row) const;
    // The column under a viewport x, and the left edge of a column, in pixels.
    int ColumnAt(int x) const;
    int ColumnLeft(int column) const;
    CVoiceColorsListBox* List() const { return list_; }
    CVoiceColorsStatic* Strip() const { return strip_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Rebuild();
    void RebuildRow(int row);
    void FillProgramEditor();
    void FillDrumEditor();
    void UpdateAdd();
    void ReloadDefaults(bool reset);
    QWidget* EditorFor(int column, int row) const;

    std::string folder_;
    CVoiceColorsListBox* list_;
    CVoiceColorsStatic* strip_;
    int editColumn_ = -1;
    int editRow_ = -1;
    bool hasSelection_ = false;
    std::string selectedName_;
};

// "&Instrument Templates...": the dialog over a copy of the score's templates; a changed table replaces
// the score's in one undo step "Change score voices". True when the score changed. With `chosen` (the
// System Manager's "Add New Part...") the dialog starts with Add, and true means a template was selected
// at OK, its name in `chosen`; only then is the table taken.
bool EditInstrumentTemplates(CScore& score, COperationRecorder& recorder, QWidget* parent = nullptr,
                             std::string* chosen = nullptr);
