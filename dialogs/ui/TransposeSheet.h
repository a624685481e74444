#pragma once
// The "Transpose" sheet: the "Type" page (what changes and how: clef, key or pitch, the direction, the
// half steps and octaves, the options and the strategy) and the "Limits" page (which measures, which
// staff, which voice), and the command that runs the transposition engine on what they chose.
#include "dialogs/TransposeSettings.h"
#include "platform/ui/Dialog.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CScoreEditor;
class CScoreSelection;
class COperationRecorder;
class IPropertiesOwner;
class QScrollBar;
class QTabWidget;
class CSpinArrows;
class CTransposeTypePage;

// The clef and key of the type page in the music font.
class CThumbKey : public QWidget {
    Q_OBJECT
public:
    explicit CThumbKey(QWidget* parent = nullptr);
    // type 0 clef, 1 key, 2 pitch.
    void Show(int type, int clef, int key);
    QSize sizeHint() const override { return {150, 80}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int type_ = 1;
    int clef_ = 1;
    int key_ = 0;
};

class CTransposeRangePage : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_ENTIRE = 1056,
        IDC_SELECTED = 1057,
        IDC_MEASURES = 1058,
        IDC_FROM = 1152,
        IDC_THROUGH = 1153,
        IDC_FROM_SPIN = 1168,
        IDC_THROUGH_SPIN = 1169,
        IDC_PART = 1136,
        IDC_VOICE = 1137,
    };
    enum RangeKind : int { kEntireScore = 0, kSelectedArea = 1, kMeasureRange = 2 };

    // `staffNames` lists the current part's staves; `hasSelection` offers "&Selected Area".
    CTransposeRangePage(std::vector<std::string> staffNames, int systemCount, bool hasSelection,
                        QWidget* parent = nullptr);
    void SetTypePage(const CTransposeTypePage* page) { typePage_ = page; }

    void OnInitDialog();
    // Reads the controls; false (and the user told) when from or through lies outside its range.
    bool ReadValues();
    void ShowValues();
    void SetEnabling();
    bool IsInitialised() const { return initialised_; }

    int rangeKind = kEntireScore;
    int from = 1;
    int through = 1;
    // 0 all staves, n staff n - 1.
    int partIndex = 0;
    // 0 all voices, n voice slot n - 1.
    int voiceIndex = 0;
    int SystemCount() const { return systemCount_; }

private:
    void BuildControls();
    void OnRangeOrPartChanged();

    std::vector<std::string> staffNames_;
    int systemCount_;
    bool hasSelection_;
    bool initialised_ = false;
    const CTransposeTypePage* typePage_ = nullptr;
};

class CTransposeTypePage : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_CLEF = 1056,
        IDC_KEY = 1057,
        IDC_PITCH = 1058,
        IDC_THUMB = 1088,
        IDC_SCROLL = 1168,
        IDC_MAJOR = 1089,
        IDC_MINOR = 1090,
        IDC_MOVE = 1040,
        IDC_CLOSEST = 1061,
        IDC_UP = 1059,
        IDC_DOWN = 1060,
        IDC_HALF_STEPS = 1152,
        IDC_HALF_STEPS_SPIN = 1169,
        IDC_ENHARMONIC = 1041,
        IDC_OCTAVES = 1153,
        IDC_OCTAVES_SPIN = 1170,
        IDC_ADJUST_STEMS = 1042,
        IDC_MOVE_RESTS = 1045,
        IDC_SYMBOLS = 1043,
        IDC_ASK_CHORD = 1044,
        IDC_STRATEGY = 1136,
    };
    enum Type : int { kClef = 0, kKey = 1, kPitch = 2 };

    // `editorStaff`: the staff where the editor stands (-1 nowhere), the clef mode's first Part choice.
    CTransposeTypePage(CTransposeRangePage* range, int editorStaff, QWidget* parent = nullptr);

    // The settings and the key and clef found at opening, before OnInitDialog.
    void SetValues(const CTransposeSettings& settings, int key, int clef);
    void OnInitDialog();
    // Reads the controls into the values; false when the half steps or octaves are not integers.
    bool ReadValues();
    // The settings as the page holds them (after ReadValues).
    CTransposeSettings Settings() const;

    void OnTypeChanged(int type);
    // A scroll-bar message: one of the Windows codes below, with the thumb position for tracking.
    enum ScrollCode : int {
        kLineUp = 0,
        kLineDown = 1,
        kPageUp = 2,
        kPageDown = 3,
        kThumbPosition = 4,
        kThumbTrack = 5
    };
    void OnScroll(int code, int position);
    void SetEnabling();
    void ShowKeyLabels();

    int type = kKey;
    int direction = 2;
    int halfSteps = 0;
    int octaves = 0;
    bool enharmonic = false;
    bool adjustStems = false;
    bool transposeSymbols = true;
    bool askForNewChord = false;
    bool moveRests = false;
    int strategy = 0;
    int key = 0;
    int clef = 1;
    int openingKey = 0;
    int openingClef = 1;

    // The major and minor names of a key of -7..7 fifths.
    static std::string MajorName(int fifths);
    static std::string MinorName(int fifths);

private:
    void BuildControls();
    void ApplyScrollRange();
    int ReadDirection() const;
    void WriteDirection(int value);
    void TakeScrollPosition(int position);

    CTransposeRangePage* range_;
    QScrollBar* scroll_ = nullptr;
    CThumbKey* thumb_ = nullptr;
    int clefModeClef_ = 1;
    int clefModePart_ = 1;
    int keyModeKey_ = 0;
    int keyModePart_ = 0;
    bool initialised_ = false;
};

// The two pages under tabs, OK and Cancel; no Apply.
class CTransposeSheet : public QDialog {
    Q_OBJECT
public:
    CTransposeSheet(CTransposeTypePage* type, CTransposeRangePage* range, QWidget* parent = nullptr);
    // What the pages show first (exec() does it too).
    void InitPages();
    // OK: the range page's values must be valid; false keeps the sheet open.
    bool OnOK();
    QTabWidget* Tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
    CTransposeTypePage* type_;
    CTransposeRangePage* range_;
};

// The Transpose command of a score view: loads the settings, offers the editor's selection, runs the
// sheet through `runSheet` (it returns IDOK or IDCANCEL; null runs it modally), and on OK transposes the
// chosen measures in one undo step "Transpose". The selection is cleared and the part laid out again
// either way. Returns true when the score was transposed.
using TransposeSheetRunner =
    std::function<int(CTransposeSheet& sheet, CTransposeTypePage& type, CTransposeRangePage& range)>;
bool RunTransposeCommand(CScoreEditor& editor, COperationRecorder& recorder, IPropertiesOwner* settings,
                         QWidget* parent, const TransposeSheetRunner& runSheet = {});
