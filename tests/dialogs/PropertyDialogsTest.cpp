// The property dialogs answered in place of their modal loops: the value sliders with their ordering rules
// and defaults, and the note properties' tabs, amount bytes and settings.
#include "dialogs/ui/PropertyDlgs.h"
#include "dialogs/ui/ScoreEditorDialogs.h"
#include "platform/UiService.h"
#include "services/PropertyStore.h"
#include "tests/dialogs/DialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QSlider>
#include <QTabBar>
#include <gtest/gtest.h>

namespace {

using bvtest::ScriptedDialogs;
using platform::IDCANCEL;
using platform::IDOK;

// The hairpin use: a crescendo from the low to the high velocity.
CValueProperties Hairpin() {
    CValueProperties v;
    v.caption = "Hairpin Properties";
    v.firstLabel = "Start:";
    v.secondLabel = "Ending:";
    v.applyAllText = "Apply this velocity range to all Hairpins?";
    v.minimum = 10;
    v.maximum = 127;
    v.firstValue = 40;
    v.secondValue = 100;
    v.firstDefault = 60;
    v.secondDefault = 90;
    v.firstFactory = 50;
    v.secondFactory = 105;
    v.firstAtMostSecond = true;
    return v;
}

TEST(ValueProperties, OrderingRulesMoveTheOtherSlider) {
    struct Case {
        bool atMost;
        bool first; // the slider moved
        int to;
        int firstShown, secondShown;
    } cases[] = {
        {true, false, 30, 30, 30},     {true, true, 110, 110, 110}, {true, true, 70, 70, 100},
        {false, false, 120, 120, 120}, {false, true, 30, 30, 30},   {false, false, 20, 40, 20},
    };
    for (const Case& c : cases) {
        CDynaChunkPropDlg dialog;
        dialog.values = Hairpin();
        dialog.values.firstAtMostSecond = c.atMost;
        dialog.values.firstAtLeastSecond = !c.atMost;
        dialog.OnInitDialog();
        dialog.Slider(c.first)->setValue(c.to);
        EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_FIRST_EDIT), std::to_string(c.firstShown))
            << c.to;
        EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_SECOND_EDIT), std::to_string(c.secondShown))
            << c.to;
    }
    // The sliders keep inside the range.
    CDynaChunkPropDlg dialog;
    dialog.values = Hairpin();
    dialog.OnInitDialog();
    dialog.Slider(false)->setValue(500);
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_SECOND_EDIT), "127");
}

TEST(ValueProperties, DefaultsResetAndTheNameAreTheOutputs) {
    CDynaChunkPropDlg dialog;
    dialog.values = Hairpin();
    dialog.values.showName = true;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), "Hairpin Properties");
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_APPLY_ALL),
              "Apply this velocity range to all Hairpins?");
    dialog.OnBackToDefault();
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_FIRST_EDIT), "60");
    // Reset changes the defaults only; the sliders stay.
    dialog.OnResetDefaults();
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_SECOND_EDIT), "90");
    dialog.OnBackToDefault();
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_FIRST_EDIT), "50");
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_SECOND_EDIT), "105");
    dialog.SetDlgItemText(CDynaChunkPropDlg::IDC_NAME, "  sotto voce ");
    dialog.CheckDlgButton(CDynaChunkPropDlg::IDC_APPLY_ALL, 1);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.values.name, "sotto voce");
    EXPECT_TRUE(dialog.values.applyToAll);
    EXPECT_TRUE(dialog.values.resetPressed);
    EXPECT_FALSE(dialog.values.futureFiles);
    EXPECT_EQ(dialog.values.firstValue, 50);
}

TEST(ValueProperties, NoneDisablesTheSlurExtension) {
    CDynaChunkPropDlg dialog;
    CValueProperties& v = dialog.values;
    v.secondLabel = "Extend duration:\n (in %)";
    v.minimum = 10;
    v.maximum = 50;
    v.secondValue = 25;
    v.hideFirst = true;
    v.hideNone = false;
    v.none = true;
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.Slider(false)->isEnabled());
    dialog.CheckDlgButton(CDynaChunkPropDlg::IDC_NONE, 0);
    dialog.OnNone();
    EXPECT_TRUE(dialog.Slider(false)->isEnabled());
}

TEST(ValueProperties, CancelLeavesTheCallersValues) {
    CScoreEditorDialogs dialogs;
    CValueProperties values = Hairpin();
    ScriptedDialogs script([](CScoreDialog& d) {
        auto& dialog = static_cast<CDynaChunkPropDlg&>(d);
        dialog.Slider(true)->setValue(12);
        dialog.OnResetDefaults();
        return IDCANCEL;
    });
    EXPECT_FALSE(dialogs.EditValueProperties(values));
    EXPECT_EQ(values.firstValue, 40);
    EXPECT_FALSE(values.resetPressed);
    EXPECT_EQ(values.firstDefault, 60);
}

// --- note and rest properties ------------------------------------------------------------------------------

struct Settings : IPropertiesOwner {
    Settings() {
        BeginSettings();
        for (uint32_t id : CStemPropDlg::kSettings)
            AddInt(id, false, 0);
    }
};

CNoteProperties Note() {
    CNoteProperties v;
    v.hasNotehead = true;
    v.hasStem = true;
    v.hasDuration = true;
    v.stemValueCode = 4;
    v.durationIndex = 3;
    v.articulations[10] = 50;
    v.articulations[11] = 30;
    v.articulations[12] = 25;
    v.fermataAmount = 50;
    return v;
}

TEST(NoteProperties, WithoutMarksTheTabsAreDisabledAndTheFermataIsChosen) {
    CStemPropDlg dialog;
    dialog.values = Note();
    dialog.values.fermata = true;
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.Tabs(), (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(dialog.CurrentTab(), 3);
    EXPECT_TRUE(dialog.GetDlgItem(CStemPropDlg::IDC_SLIDER)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_DESCRIPTION),
              "Reduce tempo for the duration of associated note.");
    // The fermata slider runs the other way: its left end is 90.
    auto* slider = static_cast<QSlider*>(dialog.GetDlgItem(CStemPropDlg::IDC_SLIDER));
    slider->setValue(slider->minimum());
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_VALUE), "90");
    dialog.OnTab(0);
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_SLIDER)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_DONT_USE), "Do not shorten note duration.");
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.values.amount[CNoteProperties::kFermata], 90);
    EXPECT_EQ(dialog.values.amount[CNoteProperties::kStaccato], 50);
}

TEST(NoteProperties, AmountBytesKeepTheirDontUseBitAndAccidentalsTheirCodes) {
    CStemPropDlg dialog;
    dialog.values = Note();
    dialog.values.articulations[4] = 1; // tenuto
    dialog.values.articulations[11] = 0x9E;
    dialog.values.articulations[5] = 1; // upper mordent
    dialog.values.articulations[13] = 0x20;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.CurrentTab(), 1);
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_VALUE), "130");
    EXPECT_EQ(dialog.IsDlgButtonChecked(CStemPropDlg::IDC_DONT_USE), 1);
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_SLIDER)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_HALF_BEAM)->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_LOWER)->isVisibleTo(&dialog));
    EXPECT_EQ(static_cast<QGroupBox*>(dialog.GetDlgItem(CStemPropDlg::IDC_ACCIDENTALS))->title(),
              "Mordent accidental:");
    EXPECT_EQ(static_cast<QComboBox*>(dialog.GetDlgItem(CStemPropDlg::IDC_UPPER))->currentIndex(), 2);
    static_cast<QComboBox*>(dialog.GetDlgItem(CStemPropDlg::IDC_HEAD))->setCurrentIndex(5);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.values.amount[CNoteProperties::kTenuto], 0x9E);
    EXPECT_EQ(CStemPropDlg::AccidentalCode(dialog.values.upperAccidental), 0x20);
    EXPECT_EQ(dialog.values.headShape, 5);
    for (uint8_t code : {0x80, 0x20, 0x08, 0x00, 0x11})
        EXPECT_EQ(CStemPropDlg::AccidentalCode(CStemPropDlg::AccidentalIndex(code)), code == 0x11 ? 0 : code);
}

TEST(NoteProperties, ResetWritesItsSettingAtOnceAndFutureFilesOnOk) {
    Settings settings;
    CStemPropDlg dialog;
    dialog.values = Note();
    dialog.values.settings = &settings;
    dialog.values.articulations[1] = 1; // accent
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.CurrentTab(), 2);
    dialog.OnResetDefaults();
    EXPECT_EQ(settings.GetSettingInt(1065), 25);
    settings.SetSettingInt(1065, 0x80 | 40);
    dialog.OnBackToDefault();
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_VALUE), "140");
    EXPECT_EQ(dialog.IsDlgButtonChecked(CStemPropDlg::IDC_DONT_USE), 1);
    dialog.CheckDlgButton(CStemPropDlg::IDC_FUTURE, 1);
    dialog.CheckDlgButton(CStemPropDlg::IDC_DONT_USE, 0);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(settings.GetSettingInt(1065), 40);
    EXPECT_TRUE(dialog.values.futureFiles[CNoteProperties::kAccents]);
}

TEST(NoteProperties, ARestHasOnlyTheFermataTab) {
    CStemPropDlg dialog;
    CNoteProperties& v = dialog.values;
    v.hasDuration = true;
    v.durationIndex = 2;
    v.dots = 1;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Tabs(), (std::vector<int>{CNoteProperties::kFermata}));
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_HEAD)->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_ACCIDENTALS)->isVisibleTo(&dialog));
    static_cast<QComboBox*>(dialog.GetDlgItem(CStemPropDlg::IDC_DOTS))->setCurrentIndex(6);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(v.durationIndex, 2);
    EXPECT_EQ(v.dots, 6);
}

TEST(PropertyDialogLayout, TheDialogsFitTheirTexts) {
    CDynaChunkPropDlg value;
    value.values = Hairpin();
    value.values.showName = true;
    value.values.hideNone = false;
    bvtest::ExpectTextsFit(value, "Value properties");
    CStemPropDlg note;
    note.values = Note();
    note.values.articulations[3] = 1;
    bvtest::ExpectTextsFit(note, "Note properties");
}

} // namespace
