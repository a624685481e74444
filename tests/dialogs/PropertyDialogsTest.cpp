// The property dialogs answered in place of their modal loops: the value sliders with their ordering rules
// and defaults, the note properties' tabs, amount bytes and settings, and the symbol dialogs.
#include "dialogs/ui/PropertyDlgs.h"
#include "dialogs/ui/ScoreEditorDialogs.h"
#include "editing/PaletteSet.h"
#include "editing/ToolIds.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/UiService.h"
#include "playback/ScoreToMidi.h"
#include "services/PropertyStore.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/editing/PianoEditor.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QSlider>
#include <QTabBar>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using bvtest::ScriptedDialogs;
using platform::IDCANCEL;
using platform::IDOK;

// The hairpin use: a crescendo from the low to the high velocity.
CValueProperties Hairpin() {
    // The current values 40 and 100, the defaults 60 and 90 and the factory values 50 and 105 all
    // differ, so a number read back from the dialog tells which of the three pairs it came from.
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

// The slider that was moved keeps its new value, and the other follows only when the order would
// be broken. Starting from 40 and 100 with first at most second, moving the second to 30 pulls the
// first down to 30, while moving the first to 70 changes nothing else. With the opposite rule,
// moving the second to 120 lifts the first to 120.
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
    // A new dialog per case, so that each starts from 40 and 100 and not from the result of the
    // case before.
    for (const Case& c : cases) {
        CDynaChunkPropDlg dialog;
        dialog.values = Hairpin();
        // One of the two rules is on and the other off, never both, as together they would force
        // the values to be equal.
        dialog.values.firstAtMostSecond = c.atMost;
        dialog.values.firstAtLeastSecond = !c.atMost;
        dialog.OnInitDialog();
        // Setting the value emits the slider's change signal, so the dialog's ordering code runs
        // as it does when the user drags.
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
    // Qt limits a slider's value to its range, so 500 arrives as the maximum of 127.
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
    // Loads the stored defaults, 60 and 90, into the sliders. After the reset below, the same
    // button loads 50 and 105, because the reset has replaced the defaults by the factory values.
    dialog.OnBackToDefault();
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_FIRST_EDIT), "60");
    // Reset changes the defaults only; the sliders stay.
    dialog.OnResetDefaults();
    // Still the 90 from the first return to the defaults, although the default behind it is
    // already 105.
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_SECOND_EDIT), "90");
    dialog.OnBackToDefault();
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_FIRST_EDIT), "50");
    EXPECT_EQ(dialog.GetDlgItemText(CDynaChunkPropDlg::IDC_SECOND_EDIT), "105");
    dialog.SetDlgItemText(CDynaChunkPropDlg::IDC_NAME, "  sotto voce ");
    dialog.CheckDlgButton(CDynaChunkPropDlg::IDC_APPLY_ALL, 1);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    // The outputs are filled in when OK is pressed, and the spaces around the typed name are
    // trimmed then.
    EXPECT_EQ(dialog.values.name, "sotto voce");
    EXPECT_TRUE(dialog.values.applyToAll);
    // Tells the caller that the defaults were reset, separately from the wish to use the values in
    // future files, which stays off because its box was not ticked.
    EXPECT_TRUE(dialog.values.resetPressed);
    EXPECT_FALSE(dialog.values.futureFiles);
    // The 50 is the factory value that the second return to the defaults put on the slider, not
    // the 40 the dialog was opened with.
    EXPECT_EQ(dialog.values.firstValue, 50);
}

TEST(ValueProperties, NoneDisablesTheSlurExtension) {
    CDynaChunkPropDlg dialog;
    // A reference, so the lines below fill in the dialog's own values before it is initialised.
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
    // Changing the box from code does not run its handler, so the handler is called by hand on the
    // next line.
    dialog.CheckDlgButton(CDynaChunkPropDlg::IDC_NONE, 0);
    dialog.OnNone();
    EXPECT_TRUE(dialog.Slider(false)->isEnabled());
}

TEST(ValueProperties, CancelLeavesTheCallersValues) {
    CScoreEditorDialogs dialogs;
    CValueProperties values = Hairpin();
    // Changes a slider and resets the defaults before cancelling. The dialog works on its own
    // values, and they are handed back to the caller only on OK, so neither change may show in
    // `values`.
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
    // Registers the settings the note dialog uses, all starting at 0. The dialog reads and writes
    // them by id, so they must exist before a test passes this object to it.
    Settings() {
        BeginSettings();
        for (uint32_t id : CStemPropDlg::kSettings)
            AddInt(id, false, 0);
    }
};

// A quarter-like note without any marks but with its amounts filled in. Entries 10 and 11 are the
// staccato and tenuto amounts; a test switches a mark on by setting that mark's own entry.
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
    // The list gives the kind of property at each tab position. The last two kinds are not in
    // numerical order, so a position must not be used as a kind.
    ASSERT_EQ(dialog.Tabs(), (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(dialog.CurrentTab(), 3);
    EXPECT_TRUE(dialog.GetDlgItem(CStemPropDlg::IDC_SLIDER)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_DESCRIPTION),
              "Reduce tempo for the duration of associated note.");
    // The fermata slider runs the other way: its left end is 90.
    auto* slider = static_cast<QSlider*>(dialog.GetDlgItem(CStemPropDlg::IDC_SLIDER));
    slider->setValue(slider->minimum());
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_VALUE), "90");
    // Leaves the fermata tab with 90 on its slider. Without a staccato mark the new tab has
    // nothing to adjust, so its slider is off.
    dialog.OnTab(0);
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_SLIDER)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_DONT_USE), "Do not shorten note duration.");
    ASSERT_EQ(dialog.PressOK(), IDOK);
    // The fermata's 90 is saved although another tab was in front when OK was pressed, so changing
    // tabs must keep the value of the tab being left. The staccato amount comes through as the 50
    // it was given.
    EXPECT_EQ(dialog.values.amount[CNoteProperties::kFermata], 90);
    EXPECT_EQ(dialog.values.amount[CNoteProperties::kStaccato], 50);
}

TEST(NoteProperties, AmountBytesKeepTheirDontUseBitAndAccidentalsTheirCodes) {
    CStemPropDlg dialog;
    dialog.values = Note();
    dialog.values.articulations[4] = 1; // tenuto
    // 0x9E is 0x80 + 30. The high bit means "don't use" and the low seven bits are the amount, so
    // the dialog shows 100 + 30 = 130 with the box ticked and the slider off.
    dialog.values.articulations[11] = 0x9E;
    dialog.values.articulations[5] = 1; // upper mordent
    dialog.values.articulations[13] = 0x20;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.CurrentTab(), 1);
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_VALUE), "130");
    EXPECT_EQ(dialog.IsDlgButtonChecked(CStemPropDlg::IDC_DONT_USE), 1);
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_SLIDER)->isEnabled());
    // The dialog is never shown, so a plain visibility query would be false for all its controls.
    // Asking relative to the dialog tells which ones were hidden on purpose.
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_HALF_BEAM)->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.GetDlgItem(CStemPropDlg::IDC_LOWER)->isVisibleTo(&dialog));
    EXPECT_EQ(static_cast<QGroupBox*>(dialog.GetDlgItem(CStemPropDlg::IDC_ACCIDENTALS))->title(),
              "Mordent accidental:");
    // The accidental code 0x20 stands at index 2 of the list. OK turns the index into a code
    // again, which is checked below.
    EXPECT_EQ(static_cast<QComboBox*>(dialog.GetDlgItem(CStemPropDlg::IDC_UPPER))->currentIndex(), 2);
    static_cast<QComboBox*>(dialog.GetDlgItem(CStemPropDlg::IDC_HEAD))->setCurrentIndex(5);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    // The byte comes back whole, with the amount of 30 preserved under the set bit.
    EXPECT_EQ(dialog.values.amount[CNoteProperties::kTenuto], 0x9E);
    EXPECT_EQ(CStemPropDlg::AccidentalCode(dialog.values.upperAccidental), 0x20);
    EXPECT_EQ(dialog.values.headShape, 5);
    // A known code survives the trip to a list index and back. The unknown 0x11 falls to the entry
    // for no accidental and comes back as 0.
    for (uint8_t code : {0x80, 0x20, 0x08, 0x00, 0x11})
        EXPECT_EQ(CStemPropDlg::AccidentalCode(CStemPropDlg::AccidentalIndex(code)), code == 0x11 ? 0 : code);
}

TEST(NoteProperties, ResetWritesItsSettingAtOnceAndFutureFilesOnOk) {
    Settings settings;
    CStemPropDlg dialog;
    dialog.values = Note();
    // Borrowed by the dialog, which writes to it directly, so the settings are declared first and
    // outlive it.
    dialog.values.settings = &settings;
    dialog.values.articulations[1] = 1; // accent
    dialog.OnInitDialog();
    // The checks on setting 1065 below depend on the accent tab being in front, since the buttons
    // act on the current tab.
    ASSERT_EQ(dialog.CurrentTab(), 2);
    // Writes the factory amount of 25 to the setting straight away, before OK, so a later Cancel
    // would not take it back.
    dialog.OnResetDefaults();
    EXPECT_EQ(settings.GetSettingInt(1065), 25);
    // Changed behind the dialog's back to show that returning to the default reads the setting at
    // that moment. 0x80 | 40 is shown as 140 with the "don't use" box ticked.
    settings.SetSettingInt(1065, 0x80 | 40);
    dialog.OnBackToDefault();
    EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_VALUE), "140");
    EXPECT_EQ(dialog.IsDlgButtonChecked(CStemPropDlg::IDC_DONT_USE), 1);
    dialog.CheckDlgButton(CStemPropDlg::IDC_FUTURE, 1);
    dialog.CheckDlgButton(CStemPropDlg::IDC_DONT_USE, 0);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    // Ticking the future box makes OK store the current tab's amount. The "don't use" box was
    // cleared first, so the high bit is gone and plain 40 is stored.
    EXPECT_EQ(settings.GetSettingInt(1065), 40);
    EXPECT_TRUE(dialog.values.futureFiles[CNoteProperties::kAccents]);
}

// The values describe neither a notehead nor a stem, which is what makes the dialog treat them as
// a rest. The duration and its dots can still be edited.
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
    // The index in this list is the number of dots itself, so entry 6 is saved as 6. The duration
    // beside it must come through unchanged.
    static_cast<QComboBox*>(dialog.GetDlgItem(CStemPropDlg::IDC_DOTS))->setCurrentIndex(6);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(v.durationIndex, 2);
    EXPECT_EQ(v.dots, 6);
}

// --- symbol properties -------------------------------------------------------------------------------------

TEST(SymbolProperties, ArpeggioKindsAndLevels) {
    // The kinds go in steps of 32, one step to a level. A kind between two steps, 50, and one
    // beyond the last, 255, both come out as level 2, so saving them again gives 64.
    struct Case {
        int kind, level, saved;
    } cases[] = {{0, 0, 0}, {32, 1, 32}, {64, 2, 64}, {50, 2, 64}, {96, 3, 96}, {128, 4, 128}, {255, 2, 64}};
    for (const Case& c : cases) {
        EXPECT_EQ(CArpeggioProperties::LevelOfKind(c.kind), c.level) << c.kind;
        EXPECT_EQ(CArpeggioProperties::KindOfLevel(CArpeggioProperties::LevelOfKind(c.kind)), c.saved)
            << c.kind;
    }
    // The stored default of 96 is level 3, different from both the dialog's starting level of 2
    // and the factory value, so the checks can tell them apart.
    struct ArpeggioSettings : IPropertiesOwner {
        ArpeggioSettings() {
            BeginSettings();
            AddInt(CArpeggioPropDlg::kSetting, false, 96);
        }
    } settings;
    CArpeggioPropDlg dialog;
    dialog.values.settings = &settings;
    dialog.values.level = 2;
    dialog.OnInitDialog();
    // This order matters: the stored 96 first moves the slider to level 3, then the reset writes
    // the factory value of 32 to the setting. The slider does not follow the reset, so OK saves
    // level 3.
    dialog.OnBackToDefault();
    dialog.OnResetDefaults();
    EXPECT_EQ(settings.GetSettingInt(CArpeggioPropDlg::kSetting), 32);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.values.level, 3);
}

TEST(SymbolProperties, TrillExamplesFollowTheLevel) {
    CTrillPropDlg dialog;
    dialog.values.level = 5;
    dialog.OnInitDialog();
    // The counts at level 5 do not simply halve: a half note gives 10, but a quarter gives 6 and
    // not 5. The example controls have consecutive ids in this order, from the whole note down.
    const char* expected[] = {"Whole note will create 20 subnotes.", "Half note will create 10 subnotes.",
                              "Quarter note will create 6 subnotes.", "Eighth note will create 4 subnotes.",
                              "16th will create 2 subnotes."};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(dialog.GetDlgItemText(CTrillPropDlg::IDC_EXAMPLE_1 + k), expected[k]);
    EXPECT_EQ(dialog.GetDlgItemText(CTrillPropDlg::IDC_LEVEL), "5");
}

TEST(SymbolProperties, TimeSignatureTextsAcceptedOrLeft) {
    // The dialog starts at 5/4, so a text that is not accepted shows as 5/4. Among those are 7/6,
    // whose denominator is not a note value, and 0/4. The signs C| and c are stored as numerator 2
    // or 4 with denominator 0. The minus sign in -3/4 and the letter after 12/8 are ignored.
    struct Case {
        const char* text;
        int numerator, denominator;
    } cases[] = {
        {" 6/8 ", 6, 8}, {"7/6", 5, 4}, {"C|", 2, 0},   {"c", 4, 0},     {"3", 5, 4},      {"4", 4, 4},
        {"/4", 5, 4},    {"0/4", 5, 4}, {"-3/4", 3, 4}, {"3/256", 5, 4}, {"12/8x", 12, 8}, {"", 5, 4},
    };
    for (const Case& c : cases) {
        CTimeSignaturePropertiesDlg dialog;
        dialog.values.numerator = 5;
        dialog.values.denominator = 4;
        dialog.OnInitDialog();
        EXPECT_EQ(static_cast<QComboBox*>(dialog.GetDlgItem(CTimeSignaturePropertiesDlg::IDC_SIGNATURE))
                      ->currentText(),
                  "5/4");
        static_cast<QComboBox*>(dialog.GetDlgItem(CTimeSignaturePropertiesDlg::IDC_SIGNATURE))
            ->setEditText(c.text);
        // OK closes the dialog even when the text was not accepted; the old signature is then
        // simply kept.
        ASSERT_EQ(dialog.PressOK(), IDOK);
        EXPECT_EQ(dialog.values.numerator, c.numerator) << c.text;
        EXPECT_EQ(dialog.values.denominator, c.denominator) << c.text;
    }
    CTimeSignaturePropertiesDlg cut;
    // The reverse direction: numerator 2 with denominator 0 is shown as the sign and not as a
    // fraction.
    cut.values = {2, 0, false};
    cut.OnInitDialog();
    EXPECT_EQ(
        static_cast<QComboBox*>(cut.GetDlgItem(CTimeSignaturePropertiesDlg::IDC_SIGNATURE))->currentText(),
        "C|");
}

TEST(SymbolProperties, StaffAndTupletCountsAreChecked) {
    CStaffPropDlg staff;
    // In this use the dialog asks only for a number of measures, so the controls for visibility,
    // hiding and spacing are off.
    staff.values.setMeasures = true;
    staff.OnInitDialog();
    EXPECT_FALSE(staff.GetDlgItem(CStaffPropDlg::IDC_VISIBILITY)->isEnabled());
    EXPECT_FALSE(staff.GetDlgItem(CStaffPropDlg::IDC_HIDE)->isEnabled());
    EXPECT_FALSE(staff.GetDlgItem(CStaffPropDlg::IDC_APPLY_SPACING)->isEnabled());
    EXPECT_TRUE(staff.GetDlgItem(CStaffPropDlg::IDC_MEASURES)->isEnabled());
    // This test has no fixture to empty the shared responder, and the message count below must
    // start from zero.
    bvtest::Responder().Clear();
    // Zero, one more than the limit of 20, and a text that is no number. Each refusal shows one
    // message and keeps the dialog open, which gives the three messages counted below.
    for (const char* typed : {"0", "21", "x"}) {
        staff.SetDlgItemText(CStaffPropDlg::IDC_MEASURES, typed);
        EXPECT_EQ(staff.PressOK(), 0) << typed;
    }
    EXPECT_EQ(bvtest::Responder().Messages().size(), 3u);
    staff.SetDlgItemText(CStaffPropDlg::IDC_MEASURES, "20");
    static_cast<QComboBox*>(staff.GetDlgItem(CStaffPropDlg::IDC_APPLY_TO))->setCurrentIndex(1);
    ASSERT_EQ(staff.PressOK(), IDOK);
    EXPECT_EQ(staff.values.measures, 20);
    EXPECT_EQ(staff.values.applyTo, 1);

    CTupletPropertiesDlg tuplet;
    tuplet.OnInitDialog();
    EXPECT_FALSE(tuplet.GetDlgItem(CTupletPropertiesDlg::IDC_HIDE_SYMBOL)->isEnabled());
    // The two ends are treated differently: 101 notes are refused and the dialog stays open, while
    // 0 is accepted and raised to 1.
    tuplet.SetDlgItemText(CTupletPropertiesDlg::IDC_NOTES, "101");
    EXPECT_EQ(tuplet.PressOK(), 0);
    tuplet.SetDlgItemText(CTupletPropertiesDlg::IDC_NOTES, "0");
    tuplet.SetDlgItemText(CTupletPropertiesDlg::IDC_NORMAL, "4");
    ASSERT_EQ(tuplet.PressOK(), IDOK);
    EXPECT_EQ(tuplet.values.notes, 1);
    EXPECT_EQ(tuplet.values.normal, 4);
}

TEST(SymbolProperties, BarlineAndKeyTakeTheirFlags) {
    CBarlinePropertiesDlg barline;
    barline.values.enableSplit = false;
    barline.values.repeat = 3;
    barline.OnInitDialog();
    EXPECT_FALSE(barline.GetDlgItem(CBarlinePropertiesDlg::IDC_SPLIT)->isEnabled());
    EXPECT_FALSE(barline.GetDlgItem(CBarlinePropertiesDlg::IDC_REPEAT)->isEnabled());
    EXPECT_TRUE(barline.GetDlgItem(CBarlinePropertiesDlg::IDC_PLAYBACK)->isEnabled());
    // Ticks the box from code although it is disabled for the user. OK must go by the permission
    // and not by the tick, so the split stays off and the repeat keeps its value of 3.
    barline.CheckDlgButton(CBarlinePropertiesDlg::IDC_SPLIT, 1);
    ASSERT_EQ(barline.PressOK(), IDOK);
    EXPECT_FALSE(barline.values.splitSystems);
    EXPECT_EQ(barline.values.repeat, 3);

    CKeySignaturePropertiesDlg key;
    // An index into the list of signatures, not a count of sharps: entry 9 is the one with two.
    key.values.index = 9;
    key.OnInitDialog();
    EXPECT_EQ(
        static_cast<QComboBox*>(key.GetDlgItem(CKeySignaturePropertiesDlg::IDC_SIGNATURE))->currentText(),
        "2#");
}

TEST(PropertyDialogLayout, TheDialogsFitTheirTexts) {
    CDynaChunkPropDlg value;
    // The optional controls, here the name field and the "none" box, are switched on so that their
    // texts are measured too.
    value.values = Hairpin();
    value.values.showName = true;
    value.values.hideNone = false;
    bvtest::ExpectTextsFit(value, "Value properties");
    CStemPropDlg note;
    note.values = Note();
    note.values.articulations[3] = 1;
    bvtest::ExpectTextsFit(note, "Note properties");
    CArpeggioPropDlg arpeggio;
    bvtest::ExpectTextsFit(arpeggio, "Arpeggio");
    CTrillPropDlg trill;
    bvtest::ExpectTextsFit(trill, "Trill");
    CBarlinePropertiesDlg barline;
    bvtest::ExpectTextsFit(barline, "Barline");
    CKeySignaturePropertiesDlg key;
    bvtest::ExpectTextsFit(key, "Key signature");
    CTimeSignaturePropertiesDlg time;
    bvtest::ExpectTextsFit(time, "Time signature");
    CStaffPropDlg staff;
    bvtest::ExpectTextsFit(staff, "Staff");
    CTupletPropertiesDlg tuplet;
    bvtest::ExpectTextsFit(tuplet, "Tuplet");
}

// --- the note dialog on a score that plays
// ------------------------------------------------------------------

// The piano score with a MIDI model kept in step with every undo step, as a document keeps it.
class PlayingPiano : public treefix::TreeDocument {
public:
    // The model and the instrument set are tied to each other and the model to this document, all
    // by address, so the object has to stay where it was created.
    PlayingPiano() {
        RegisterScoreToMidi();
        instruments.SetModel(&midi);
        midi.SetOwnInstrumentSet(&instruments);
        midi.SetDocument(this);
    }
    ~PlayingPiano() override {
        // The score goes first: its objects unlink from the model's.
        midi.SetDocument(nullptr);
        // The score belongs to the base class and would otherwise be destroyed after `midi`,
        // leaving its objects to unlink from a model that no longer exists.
        score.reset();
    }
    CMidi* GetMidi() override { return &midi; }
    // Passes the changes of a finished operation on to the model, so the notes are up to date when
    // a recorded step ends. An undo called directly on the history does not come through here,
    // which is why the test flushes by hand after it.
    void OnOperation() override { midi.FlushScoreChanges(); }

    CMidi midi;
    CMidiInstrumentSet instruments;
};

// The velocity an accent of `percent` gives a head of velocity `v`.
int32_t Accented(int32_t v, int32_t percent) {
    // The division drops the fraction and the result stays within 0 to 127. A velocity of 100
    // becomes 110 at 10 percent and would become 140 at 40 percent, which is cut to 127.
    return std::clamp(v + v * percent / 100, 0, 127);
}

TEST(NotePropertiesClick, TheAccentAmountChangedInTheDialogReachesTheMidiNoteAndUndoRestoresIt) {
    PlayingPiano doc;
    bvtest::NoPrefsView view;
    CPaletteSet palette;
    std::unique_ptr<CScoreEditor> editor;
    ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette));
    // The editor acts according to the palette's tool, so the properties tool is chosen before the
    // head is touched.
    palette.SetEditMode(editmode::kToolMask, editmode::kProperties);
    doc.score->AttachMidi(&doc.midi, true);
    CScoreEditorDialogs dialogs;
    SetScoreEditorDialogs(&dialogs);

    CStemChunk* stem = nullptr;
    // Takes the first event whose voice 0 holds a stem. The cast gives null for anything else, and
    // the search then goes on with the next event.
    for (const auto& chunk : bvtest::FirstMeasure(doc)->Chunks())
        if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk.get()); event && !stem)
            stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    // A copy of the stem's marks. It is changed here and handed back through the recorder, so the
    // accent becomes an undoable step.
    CArticulationRecord marks = stem->GetArticulations();
    marks.Set(CArticulationRecord::kAccent, 1);
    // The strength of 10 differs from the amount chosen in the dialog later, so the velocity shows
    // which of the two is in force.
    marks.Set(CArticulationRecord::kAccentStrength, 10);
    doc.recorder.Begin(0);
    stem->SetArticulationsWithUndo(&doc.recorder, marks);
    doc.recorder.End();
    CNoteChunk* head = stem->GetNoteHeadAt(0);
    // Looks the MIDI note up again at each call, so a note replaced by an update is not read
    // through an old pointer.
    const auto note = [&] { return dynamic_cast<CMidiNote*>(head->GetMidiObject()); };
    ASSERT_NE(note(), nullptr);
    // The head's own velocity, without the accent. The accent is worked in only on the MIDI side,
    // so this number serves for both strengths.
    const int32_t velocity = head->GetVelocity();
    ASSERT_EQ(note()->GetVelocity(), Accented(velocity, 10));
    // Saved with the accent of 10 in place, which is the state the final undo has to restore.
    const auto before = doc.Save();
    const int32_t steps = doc.history.GetUndoCount();

    // The marks were set past the editor, so it is brought into step with the score before one of
    // its hit areas is used.
    ASSERT_TRUE(editor->SyncWithScore());
    editor->MakeTouchedCurrent(head->FindHitRect(nullptr));
    ASSERT_EQ(editor->GetTouched() ? editor->GetTouched()->chunk : nullptr, head);
    {
        // The cast to a reference throws if some other dialog opens, so the script cannot work on
        // the wrong one unnoticed.
        ScriptedDialogs script([](CScoreDialog& d) {
            auto& dialog = dynamic_cast<CStemPropDlg&>(d);
            const auto& tabs = dialog.Tabs();
            const auto accents = std::find(tabs.begin(), tabs.end(), int(CNoteProperties::kAccents));
            EXPECT_NE(accents, tabs.end());
            // OnTab takes a position, so the accent kind is first looked up in the list of tabs.
            dialog.OnTab(int(accents - tabs.begin()));
            // The dialog shows 100 plus the amount, so the strength of 10 reads 110, and the 140
            // set next is saved as 40.
            EXPECT_EQ(dialog.GetDlgItemText(CStemPropDlg::IDC_VALUE), "110");
            static_cast<QSlider*>(dialog.GetDlgItem(CStemPropDlg::IDC_SLIDER))->setValue(140);
            return dialog.PressOK();
        });
        // Opens the dialog for the head made current above and runs the script inside this call.
        // The script goes out of scope right after it.
        editor->ShowProperties({0, 0});
    }
    EXPECT_EQ(stem->GetArticulations().Get(CArticulationRecord::kAccentStrength), 40);
    ASSERT_NE(note(), nullptr);
    EXPECT_EQ(note()->GetVelocity(), Accented(velocity, 40));
    // The mark and the velocity that follows from it count as a single step.
    EXPECT_EQ(doc.history.GetUndoCount(), steps + 1);

    ASSERT_TRUE(doc.history.Undo());
    // The document passes an undone step on to its MIDI model, as after every history step.
    doc.midi.FlushScoreChanges();
    EXPECT_EQ(doc.Save(), before);
    ASSERT_NE(note(), nullptr);
    // The velocity is back at that of the 10 percent accent, so the undo has reached the playing
    // note and not the score alone.
    EXPECT_EQ(note()->GetVelocity(), Accented(velocity, 10));
    // Withdrawn before `dialogs` goes out of scope, so that no registration points to a destroyed
    // object.
    SetScoreEditorDialogs(nullptr);
}

} // namespace
