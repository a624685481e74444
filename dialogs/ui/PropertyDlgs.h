#pragma once
// The property dialogs of the score's objects. The editor fills their inputs from the selected object and
// the program's settings, runs them, and on OK applies the outputs itself in one undo step; the dialogs
// change no score object. Some buttons write program settings at once (Reset defaults), as users expect.
#include "dialogs/ui/ScoreDialog.h"
#include "editing/EditorDialogs.h"

class QSlider;
class QTabBar;

// One or two sliders over a range, for the playback values of an object (configured per use).
class CDynaChunkPropDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_FIRST_SLIDER = 1156,
        IDC_SECOND_SLIDER = 1157,
        IDC_APPLY_ALL = 1158,
        IDC_FIRST_LABEL = 1159,
        IDC_SECOND_LABEL = 1160,
        IDC_FIRST_EDIT = 1162,
        IDC_SECOND_EDIT = 1163,
        IDC_BACK_TO_DEFAULT = 1164,
        IDC_RESET = 1165,
        IDC_FUTURE = 1178,
        IDC_NAME = 1185,
        IDC_NONE = 1197,
        IDC_NAME_LABEL = 2075,
    };
    explicit CDynaChunkPropDlg(QWidget* parent = nullptr);
    CValueProperties values;

    void OnInitDialog() override;
    bool OnOK() override;
    // The handlers; tests call them as the controls do.
    void OnSlider(bool first, int position);
    void OnBackToDefault();
    void OnResetDefaults();
    void OnNone();
    QSlider* Slider(bool first) const;

private:
    void ShowValues();
};

// "Properties" of a notehead with its stem, or of a rest: duration, dots, head shape, half-beam direction,
// ornament accidentals, and the playback amounts of staccato, tenuto, accents and fermata on tabs.
class CStemPropDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_SLIDER = 1156,
        IDC_VALUE = 1185,
        IDC_TABS = 2007,
        IDC_BACK_TO_DEFAULT = 2012,
        IDC_DONT_USE = 2013,
        IDC_APPLY_ALL = 2014,
        IDC_FUTURE = 2015,
        IDC_RESET = 2016,
        IDC_DESCRIPTION = 2017,
        IDC_PERCENT = 2018,
        IDC_HEAD = 2036,
        IDC_HALF_BEAM = 2037,
        IDC_DURATION = 2038,
        IDC_DOTS = 2039,
        IDC_UPPER = 2040,
        IDC_LOWER = 2041,
        IDC_HEAD_LABEL = 2091,
        IDC_HALF_BEAM_LABEL = 2092,
        IDC_ACCIDENTALS = 2095,
        IDC_UPPER_LABEL = 2096,
        IDC_LOWER_LABEL = 2097,
    };
    // Settings of the amounts (by CNoteProperties::Amount) and their factory values.
    static constexpr uint32_t kSettings[CNoteProperties::kAmounts] = {1068, 1064, 1066, 1065};
    static constexpr int kFactory[CNoteProperties::kAmounts] = {50, 30, 50, 25};
    static constexpr int kLow[CNoteProperties::kAmounts] = {25, 105, 25, 110};
    static constexpr int kHigh[CNoteProperties::kAmounts] = {90, 150, 90, 200};
    // Combo index of an ornament accidental code, and back.
    static int AccidentalIndex(uint8_t code);
    static uint8_t AccidentalCode(int index);

    explicit CStemPropDlg(QWidget* parent = nullptr);
    CNoteProperties values;

    void OnInitDialog() override;
    bool OnOK() override;
    // The handlers; tests call them as the controls do.
    void OnTab(int tab);
    void OnSlider(int position);
    void OnDontUse();
    void OnResetDefaults();
    void OnBackToDefault();
    // The tabs shown, by amount kind, and whether each one's articulation is present.
    const std::vector<int>& Tabs() const { return tabs_; }
    int CurrentTab() const { return current_; }
    QTabBar* TabBar() const { return tabBar_; }

private:
    struct Tab {
        int value = 0;
        bool dontUse = false;
        bool applyAll = false;
        bool future = false;
        bool present = false;
    };
    void StoreTab();
    void ShowTab();
    bool Reversed() const;

    QTabBar* tabBar_;
    std::vector<int> tabs_;
    Tab state_[CNoteProperties::kAmounts];
    int current_ = -1;
    bool filling_ = false;
};

// "Arpeggio properties": how much of the note's duration the arpeggio takes, in five levels.
class CArpeggioPropDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_SLIDER = 1156,
        IDC_APPLY_ALL = 1158,
        IDC_BACK_TO_DEFAULT = 1164,
        IDC_RESET = 1165,
        IDC_FUTURE = 1178
    };
    static constexpr uint32_t kSetting = 1062;
    static constexpr int kFactoryKind = 32;
    explicit CArpeggioPropDlg(QWidget* parent = nullptr);
    CArpeggioProperties values;
    void OnInitDialog() override;
    bool OnOK() override;
    void OnBackToDefault();
    void OnResetDefaults();
};

// "Trill Properties": the permutation level with the subnotes it makes for each note value.
class CTrillPropDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_SLIDER = 1156,
        IDC_BACK_TO_DEFAULT = 1164,
        IDC_RESET = 1165,
        IDC_FUTURE = 1178,
        IDC_APPLY_ALL = 1182,
        IDC_LEVEL = 1185,
        IDC_EXAMPLE_1 = 2101, // to 2105
    };
    static constexpr uint32_t kSetting = 1030;
    static constexpr int kFactoryLevel = 5;
    explicit CTrillPropDlg(QWidget* parent = nullptr);
    CTrillProperties values;
    void OnInitDialog() override;
    bool OnOK() override;
    void OnSlider(int level);
    void OnBackToDefault();
    void OnResetDefaults();
};

class CBarlinePropertiesDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_INVISIBLE = 1158,
        IDC_SPLIT = 1182,
        IDC_PLAYBACK = 2036,
        IDC_PAGE_LAYOUT = 2037,
        IDC_REPEAT = 2047,
        IDC_REPEAT_LABEL = 2091,
        IDC_PLAYBACK_LABEL = 2092,
    };
    explicit CBarlinePropertiesDlg(QWidget* parent = nullptr);
    CBarlineProperties values;
    void OnInitDialog() override;
    bool OnOK() override;
};

class CKeySignaturePropertiesDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_NO_COURTESY = 1158, IDC_SIGNATURE = 2036 };
    explicit CKeySignaturePropertiesDlg(QWidget* parent = nullptr);
    CKeySignatureProperties values;
    void OnInitDialog() override;
    bool OnOK() override;
};

class CTimeSignaturePropertiesDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_NO_COURTESY = 1158, IDC_SIGNATURE = 2036 };
    explicit CTimeSignaturePropertiesDlg(QWidget* parent = nullptr);
    CTimeSignatureProperties values;
    void OnInitDialog() override;
    // Text that names no time signature keeps the old values.
    bool OnOK() override;
};

class CStaffPropDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_VISIBILITY = 1158,
        IDC_SPIN = 1168,
        IDC_HIDE = 1179,
        IDC_SHOW = 1180,
        IDC_APPLY_SPACING = 1182,
        IDC_MEASURES = 1185,
        IDC_SET_MEASURES = 2008,
        IDC_APPLY_TO = 2053,
        IDC_PART_NAME = 2054,
    };
    static constexpr int kMaxMeasures = 20;
    explicit CStaffPropDlg(QWidget* parent = nullptr);
    CStaffProperties values;
    void OnInitDialog() override;
    bool OnOK() override;
    void UpdateEnabling();
};

class CTupletPropertiesDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_HIDE_NUMBER = 1158,
        IDC_NORMAL = 1162,
        IDC_NOTES_SPIN = 1168,
        IDC_NORMAL_SPIN = 1170,
        IDC_HIDE_SYMBOL = 1182,
        IDC_NOTES = 1185,
        IDC_NUMBERS_APPLY = 2036,
        IDC_SYMBOL_APPLY = 2037,
    };
    static constexpr int kMaxCount = 100;
    explicit CTupletPropertiesDlg(QWidget* parent = nullptr);
    CTupletProperties values;
    void OnInitDialog() override;
    bool OnOK() override;
};
