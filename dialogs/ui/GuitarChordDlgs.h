#pragma once
// The guitar-chord dialogs: the "Guitar Chord" dialog that picks a chord's label and diagram and keeps the
// chord library, the small editor sheet that draws diagrams with the mouse, the diagram control they share,
// and the library tools (export, import, reset, clear). They work on copies; the caller applies the result.
#include "dialogs/ui/ScoreDialog.h"
#include "notation/GuchLibrary.h"
#include "notation/GuitarChordChunk.h"

#include <functional>
#include <vector>

class CSpinArrows;
class QComboBox;
class QLabel;
class QSlider;
class QTabWidget;

// The diagram tools; the current one is kept for the whole run and reset to the string marker whenever an
// editor page is built.
namespace guch {
enum Tool : int { kStringMarker = 1024, kMuteMarker = 1025, kBarreMarker = 1026 };
Tool CurrentTool();
void SetCurrentTool(Tool tool);
// The chord every Guitar Chord dialog leaves behind (OK or Cancel); new chord symbols start from it.
CGuitarChordChunk& LastChord();
// The copied diagram (grid, first fret and string words); a new one is an empty six-by-five grid.
CGuitarChordData& Clipboard();
} // namespace guch

// Draws one chord's diagram, or its own text without a chord, and remembers where it drew each string and
// fret line. With editing on, the mouse marks strings and draws barres with the current tool.
class CGuchCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CGuchCtrl(QWidget* parent = nullptr);
    // Not owned; null shows the text.
    void SetChord(CGuitarChordChunk* chord);
    CGuitarChordChunk* Chord() const { return chord_; }
    void SetText(const QString& text) { text_ = text; }
    // Editing shows the current tool's cursor over the diagram.
    void SetEditing(bool editing);
    void ShowToolCursor();
    // Called after every change the mouse made.
    void SetOnEdited(std::function<void()> onEdited) { onEdited_ = std::move(onEdited); }

    // Device x of every string line and y of every fret line as the diagram is drawn at the control's size.
    void Layout(std::vector<int>& stringX, std::vector<int>& fretY) const;
    // The string and the row under a point (row 0 lies above the first fret line), each clamped.
    void HitTest(QPoint point, int& string, int& row) const;
    // What the buttons do at a point; tests call them as the mouse does.
    void LeftDown(QPoint point);
    void MoveTo(QPoint point);
    void LeftUp();
    void RightDown(QPoint point);

    QSize sizeHint() const override { return {180, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The drawer's size value for the control.
    int32_t DrawSize() const;
    void Edited();

    CGuitarChordChunk* chord_ = nullptr;
    QString text_;
    bool editing_ = false;
    int dragString_ = -1;
    std::function<void()> onEdited_;
};

// The label controls that the dialog and the sheet's label page share: root and bass with their
// accidentals, the three texts, the preview and the long-tonality check box.
class CChordLabelControls {
public:
    enum : int {
        IDC_ROOT_SHARP = 1040,
        IDC_ROOT_FLAT = 1041,
        IDC_BASS_SHARP = 1042,
        IDC_BASS_FLAT = 1043,
        IDC_LONG_FORM = 1044,
        IDC_ROOT = 1136,
        IDC_BASS = 1137,
        IDC_TONALITY = 1138,
        IDC_EXTENSION = 1139,
        IDC_AUGMENTATION = 1140,
        IDC_PREVIEW = 1152,
    };
    // Adds the controls to `dialog` in a grid; `onChanged` runs after every change the user makes.
    CChordLabelControls(platform::Dialog& dialog, std::function<void()> onChanged);
    QLayout* Layout() const { return layout_; }
    // Shows the chord's label with the tonality in the chosen form.
    void Show(const CGuitarChordChunk& chord, bool longForm);
    // The label of the controls into the chord; true when its record changed.
    bool Read(CGuitarChordChunk& chord) const;
    // Rewrites the tonality list in the chosen form.
    void SetLongForm(bool longForm);
    void ShowPreview(const CGuitarChordChunk& chord);

private:
    platform::Dialog& dialog_;
    QLayout* layout_;
    bool filling_ = false;
    std::function<void()> onChanged_;
};

class CGuchEditSheet;

// One page of the editor sheet: a dialog shown inside the sheet's tabs.
class CGuchTabDlg : public platform::Dialog {
    Q_OBJECT
public:
    enum : int { IDC_DIAGRAM = 1088 };
    explicit CGuchTabDlg(CGuchEditSheet& sheet);
    CGuchCtrl* Diagram() const { return diagram_; }
    virtual void Refresh() = 0;

protected:
    CGuchEditSheet& sheet_;
    CGuchCtrl* diagram_;
};

class CGuchLabelDlg : public CGuchTabDlg {
    Q_OBJECT
public:
    explicit CGuchLabelDlg(CGuchEditSheet& sheet);
    CChordLabelControls& Label() { return label_; }
    void Refresh() override;

private:
    CChordLabelControls label_;
};

class CGuchFretsDlg : public CGuchTabDlg {
    Q_OBJECT
public:
    enum : int {
        IDC_GRID = 1136,
        IDC_POSITION = 1137,
        IDC_STRING_TOOL = 1024,
        IDC_MUTE_TOOL = 1025,
        IDC_BARRE_TOOL = 1026,
        IDC_CLEAR = 1027,
        IDC_COPY = 1028,
        IDC_PASTE = 1029,
        IDC_PREVIEW = 1152,
    };
    static constexpr uint8_t kGrids[] = {101, 102, 103, 69, 70, 71, 85, 86, 87, 117, 118, 119, 133, 134, 135};
    static constexpr uint8_t kPositions[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};
    explicit CGuchFretsDlg(CGuchEditSheet& sheet);
    void Refresh() override;
    // The handlers; tests call them as the controls do.
    void OnGrid(int item);
    void OnPosition(int item);
    void OnTool(guch::Tool tool);
    void OnClearAll();
    void OnCopy();
    void OnPaste();

private:
    void SelectLists();
    QComboBox* grid_;
    QComboBox* position_;
};

// "Ready": a small borderless box that closes itself with OK after its time (100 to 5000 ms).
class CGuchPopupDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_TEXT = 1000 };
    static constexpr int kShortest = 100;
    static constexpr int kLongest = 5000;
    explicit CGuchPopupDlg(int milliseconds, QWidget* parent = nullptr);
    static int ClampTime(int milliseconds);
    int Milliseconds() const { return milliseconds_; }
    void OnInitDialog() override;
    static int ShowReadyPopup(int milliseconds, QWidget* parent = nullptr);

private:
    int milliseconds_;
};

// "Add Guitar Chords" (with a library: Add appends the chord and the sheet stays open, Done closes it) or
// "Change Guitar Chord" (without: OK and Cancel), over its own copy of a chord.
class CGuchEditSheet : public CScoreDialog {
    Q_OBJECT
public:
    static constexpr unsigned kIdsAddCaption = 102;
    static constexpr unsigned kIdsChangeCaption = 103;
    static constexpr unsigned kIdsLabelExists = 104;
    // How long "Ready" shows after a chord went into the library.
    static constexpr int kReadyMilliseconds = 500;
    explicit CGuchEditSheet(CGuchLibrary* library, QWidget* parent = nullptr);

    // In before DoModal and out afterwards.
    CGuitarChordChunk chord;
    // Chords appended to the library while the sheet was open.
    int added = 0;

    void OnInitDialog() override;
    bool OnOK() override;
    // After every edit: in Add mode, Add only for a chord that the library lacks.
    void CheckOK();
    // Add mode's Add: appends the chord (asking when its label is already there).
    void OnAdd();
    void Edited();
    CGuchLabelDlg* LabelPage() const { return labelPage_; }
    CGuchFretsDlg* FretsPage() const { return fretsPage_; }
    bool AddEnabled() const;

private:
    CGuchLibrary* library_;
    QTabWidget* tabs_;
    CGuchLabelDlg* labelPage_ = nullptr;
    CGuchFretsDlg* fretsPage_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// "Advanced Library Management": export, import, reset to the default library or clear it.
class CGuchAdvancedDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_EXPORT = 1024, IDC_IMPORT = 1025, IDC_RESET = 1026, IDC_CLEAR = 1027 };
    enum Result : int { kNothing = 0, kExported = 1, kImported = 2, kReset = 3, kCleared = 4 };
    CGuchAdvancedDlg(CGuchLibrary& library, QWidget* parent = nullptr);
    // What happened; the dialog's result.
    int result = kNothing;
    // The actions; each true when it closes the dialog.
    bool OnExport();
    bool OnImport();
    bool OnReset();
    bool OnClear();

private:
    void Close(Result result);
    CGuchLibrary& library_;
};

// "Guitar Chord": the working chord's label, display and diagram beside the library, which it browses and
// maintains. Closing writes a changed library and leaves the working chord as the last chord.
class CGuchMainDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_CHANGE = 1024,
        IDC_DELETE = 1025,
        IDC_FILE = 1026,
        IDC_REORDER = 1027,
        IDC_ADD = 1029,
        IDC_PRIMARY = 1045,
        IDC_DIAGRAM = 1088,
        IDC_INDEX_LABEL = 1089,
        IDC_RANK = 1090,
        IDC_DISPLAY = 1141,
        IDC_INDEX = 1153,
        IDC_SCALE = 1154,
        IDC_SLIDER = 1168,
        IDC_INDEX_SPIN = 1169,
        IDC_SCALE_SPIN = 1170,
    };
    static constexpr int kLowestScale = -6, kHighestScale = 2;
    static constexpr unsigned kIdsFromGlobal = 55016;
    // `initialCommand` (IDC_CHANGE, or -1) runs as soon as the dialog opens.
    explicit CGuchMainDlg(int initialCommand = -1, QWidget* parent = nullptr);

    // In before the run (record, style and preference owner) and out after it.
    CGuitarChordChunk chord;
    CGuchLibrary library;
    int current = -1;
    bool modified = false;

    // DoModal, then what closing does (writing a changed library, leaving the last chord).
    int Run();
    void OnInitDialog() override;

    // The handlers; tests call them as the controls do.
    void OnLabelChanged();
    void OnBrowse(int index);
    void OnIndexTyped();
    void OnScaleTyped();
    void OnDisplay(int item);
    void OnLongForm();
    void OnAdd();
    int OnChange();
    void OnDelete();
    void OnReorder();
    void OnPrimary();
    void OnFile();
    CChordLabelControls& Label() { return label_; }
    CGuchCtrl* Diagram() const { return diagram_; }

private:
    void Close();
    bool LongForm() const;
    // The working chord takes library record `index`, or loses its diagram when there is none.
    void TakeRecord(int index);
    void RefreshAll();
    int ScaledSize() const;

    CChordLabelControls label_;
    CGuchCtrl* diagram_;
    QSlider* slider_;
    CSpinArrows* indexSpin_;
    QString indexLabel_;
    int initialCommand_;
    bool updating_ = false;
};
