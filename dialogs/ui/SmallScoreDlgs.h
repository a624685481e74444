#pragma once
// The small score dialogs: each collects a few values for one editing command. The caller fills the
// members before DoModal, reads them after IDOK and makes the change itself as one undo step; the
// dialogs never touch the score. Only Go To keeps something between runs (the kind of location).
#include "dialogs/ui/ScoreDialog.h"
#include "platform/FontDesc.h"

#include <array>
#include <cstdint>
#include <string>

// "Add empty pages": how many systems to append and how many measures each.
class CAddEmptyPagesDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_SYSTEMS = 1185, IDC_MEASURES = 1162, IDC_SYSTEMS_SPIN = 1168, IDC_MEASURES_SPIN = 1170 };
    static constexpr int kMaxSystems = 100, kMaxMeasures = 10;
    explicit CAddEmptyPagesDlg(QWidget* parent = nullptr);
    int systemCount = 3;
    int measuresPerSystem = 3;
    void OnInitDialog() override;
    bool OnOK() override;
};

// "Repeats": the endings an alternative repeat names, bit k for ending k + 1.
class CAltEndRepDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_ENDING_1 = 1040 }; // to 1047 for ending 8
    static constexpr int kEndings = 8;
    explicit CAltEndRepDlg(QWidget* parent = nullptr);
    int endingMask = 0;
    void OnInitDialog() override;
    bool OnOK() override;
};

// "Format Score": measures per system, punctuation, the first system's indent and the three spacings,
// lengths in the unit `unitText` names.
class CFormatScoreDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_SET_MEASURES = 1158,
        IDC_MEASURES = 1185,
        IDC_MEASURES_SPIN = 1168,
        IDC_PUNCTUATION = 1182,
        IDC_SETUP_INDENTS = 2008,
        IDC_INDENT = 1162,
        IDC_SETUP_SPACING = 2009,
        IDC_OVER_STAFF = 1163,
        IDC_BELOW_STAFF = 1164,
        IDC_BETWEEN_SYSTEMS = 1165,
        IDC_INDENT_LABEL = 2078,
        IDC_FIRST_UNIT = 2079,          // to 2082
        IDC_FIRST_SPACING_LABEL = 2083, // to 2085
    };
    static constexpr int kMaxMeasures = 10;
    // The longest length typed (in either unit), well inside what a page holds.
    static constexpr double kMaxLength = 100.0;
    explicit CFormatScoreDlg(QWidget* parent = nullptr);
    bool setMeasuresPerSystem = false;
    int measuresPerSystem = 0;
    bool applyPunctuation = false;
    bool setupIndents = false;
    double firstSystemIndent = 0;
    bool setupSpacing = false;
    double overStaff = 0;
    double belowStaff = 0;
    double betweenSystems = 0;
    std::string unitText = "mm";
    void OnInitDialog() override;
    bool OnOK() override;
    // Enables the fields of the ticked check boxes.
    void UpdateEnabling();
    // A length in score units shown in the unit (three decimals): metric in centimetres, else inches.
    static double ToUnit(int32_t units, bool metric);
};

// "Header": title, composer and part name, whether title and composer show, and their fonts.
class CFirstPageDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_SHOW_TITLE = 1040,
        IDC_SHOW_COMPOSER = 1041,
        IDC_SHOW_PART_NAME = 1042,
        IDC_TITLE = 1152,
        IDC_COMPOSER = 1153,
        IDC_PART_NAME = 1154,
        IDC_TITLE_FONT = 2012,
        IDC_COMPOSER_FONT = 2016,
    };
    explicit CFirstPageDlg(QWidget* parent = nullptr);
    bool showTitle = false;
    std::string title;
    bool showComposer = false;
    std::string composer;
    std::string partName;
    bool showPartName = true;
    platform::FontDesc titleFont;
    uint32_t titleColour = 0;
    platform::FontDesc composerFont;
    uint32_t composerColour = 0;
    void OnInitDialog() override;
    bool OnOK() override;
    // Typing the first character into an edit ticks its check box.
    void OnEditChanged(int editId);

protected:
    // The font and colour choice of "Set Font..."; false when cancelled. Tests answer it themselves.
    virtual bool ChooseFont(platform::FontDesc& font, uint32_t& colour);
};

// "Go To ...": a part, page or measure number, each kind with its own range.
class CGotoDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_NEW_VIEW = 1040,
        IDC_PART = 1056,
        IDC_PAGE = 1057,
        IDC_MEASURE = 1058,
        IDC_NUMBER_LABEL = 1088,
        IDC_RANGE = 1089,
        IDC_NUMBER = 1152,
        IDC_SPIN = 1168,
    };
    enum Kind { kPart = 0, kPage, kMeasure, kKindCount };
    // `pendingKind`: a kind the command asks for, plus one (0: none); it becomes the remembered kind.
    explicit CGotoDlg(int pendingKind = 0, QWidget* parent = nullptr);
    struct Location {
        int minimum = 1;
        int maximum = 1;
        int current = 1;
    };
    std::array<Location, kKindCount> locations;
    bool newViewAllowed = true;
    bool openInNewView = true;
    // The kind chosen (program-wide, kept between runs).
    static int& CurrentKind();
    void OnInitDialog() override;
    bool OnOK() override;
    void OnKindChosen(int kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowKind();
    int TypedNumber(int kind) const;
};

// "Part Name": the name of the part that the chosen recognised files become.
class CPartNameDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_NAME = 1152 };
    static constexpr int kMaxChars = 64;
    explicit CPartNameDlg(QWidget* parent = nullptr);
    std::string partName;
    void OnInitDialog() override;
    bool OnOK() override;
};

// "Unify Score": which signatures and clefs are made consistent, and whether it runs after recognition.
class CUnifyScoreDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_UNIFY_KEYS = 1040,
        IDC_UNIFY_TIMES = 1041,
        IDC_UNIFY_CLEFS = 1042,
        IDC_FIRST_MEASURE = 1056,
        IDC_TOPMOST_STAFF = 1057,
        IDC_PARSE_CHANGES = 1158,
        IDC_NO_LAUNCH = 1182,
    };
    explicit CUnifyScoreDlg(QWidget* parent = nullptr);
    bool unifyKeySignatures = true;
    // 0 on the topmost staff, 1 on the first measure.
    int keyBasis = 0;
    bool unifyTimeSignatures = false;
    bool unifyClefs = false;
    bool parseForChanges = false;
    bool doNotLaunchAfterRecognition = false;
    void OnInitDialog() override;
    bool OnOK() override;
    void UpdateEnabling();
};
