// The MIDI dialogs answered in place of their modal loops: what they open with, how their controls keep each
// other consistent, the ranges they refuse, and what OK hands back.
#include "dialogs/ui/DrumSetDlg.h"
#include "dialogs/ui/Midi2ScoreDialog.h"
#include "dialogs/ui/MidiSettingsDlgs.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiNote.h"
#include "playback/MidiPortManager.h"
#include "playback/PlaybackSettings.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/MidiOutDevices.h"
#include "tests/support/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace {

using platform::IDCANCEL;
using platform::IDOK;
using G = Midi2ScoreOptions;

using bvtest::ScriptedDialogs;

// The cast is unchecked, so id must name a combo box of that dialog. A wrong id gives undefined
// behaviour instead of a failed expectation.
QComboBox* Combo(platform::Dialog& dialog, int id) {
    return static_cast<QComboBox*>(dialog.GetDlgItem(id));
}

// --- MIDI To ZAZ ------------------------------------------------------------------------------------------

TEST(Midi2ScoreDialog, OpensWithTheDefaultsAndOkHandsThemBack) {
    CMidi model;
    model.SetTracksSeparated(0);
    CMidi2ScoreDialog dialog(&model);
    // Set before OnInitDialog, which fills the list checked below: with a limit of 3 it has four
    // entries, and "3" stands at index 3.
    dialog.maxSystemsPerPage = 3;
    dialog.OnInitDialog();
    EXPECT_EQ(Combo(dialog, CMidi2ScoreDialog::IDC_NOTE_ON_GRID)->currentIndex(), G::kGridSixteenth);
    EXPECT_EQ(Combo(dialog, CMidi2ScoreDialog::IDC_DURATION_GRID)->currentIndex(), G::kGridSixteenth);
    EXPECT_EQ(Combo(dialog, CMidi2ScoreDialog::IDC_MEASURES_PER_SYSTEM)->currentText(), QStringLiteral("4"));
    EXPECT_EQ(Combo(dialog, CMidi2ScoreDialog::IDC_MAX_VOICES)->currentText(), QStringLiteral("1"));
    QComboBox* pages = Combo(dialog, CMidi2ScoreDialog::IDC_SYSTEMS_PER_PAGE);
    ASSERT_EQ(pages->count(), 4);
    EXPECT_EQ(pages->itemText(3), QStringLiteral("3"));
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidi2ScoreDialog::IDC_NOTE_ON_OFF), 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidi2ScoreDialog::IDC_JUSTIFY), 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidi2ScoreDialog::IDC_BY_CHANNEL), 1);
    EXPECT_TRUE(dialog.GetDlgItem(CMidi2ScoreDialog::IDC_BY_CHANNEL)->isEnabled());
    // Note on and off: the length rule has nothing to act on.
    EXPECT_FALSE(dialog.GetDlgItem(CMidi2ScoreDialog::IDC_JUSTIFY)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(CMidi2ScoreDialog::IDC_DURATION_LABEL), "NoteOff");
    EXPECT_FALSE(dialog.GetDlgItem(CMidi2ScoreDialog::IDC_TUPLETS)->isEnabled());

    dialog.CheckDlgButton(CMidi2ScoreDialog::IDC_NOTE_ON_OFF, 0);
    dialog.CheckDlgButton(CMidi2ScoreDialog::IDC_NOTE_ON_DURATION, 1);
    // The handler is called by hand, and only after both buttons are set, so that it works from
    // the finished pair and not from a state with neither or both checked.
    dialog.OnNoteMode();
    EXPECT_TRUE(dialog.GetDlgItem(CMidi2ScoreDialog::IDC_SHORTEN)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(CMidi2ScoreDialog::IDC_DURATION_LABEL), "NoteDuration");
    dialog.CheckDlgButton(CMidi2ScoreDialog::IDC_LENGTHEN, 1);
    Combo(dialog, CMidi2ScoreDialog::IDC_MAX_VOICES)->setCurrentIndex(2);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.options.noteMode, G::kNoteOnDuration);
    EXPECT_EQ(dialog.options.lengthRule, 1);
    EXPECT_EQ(dialog.options.maxVoicesIndex, 2);
    // Nobody touched this list, so OK hands back the opening choice. It is an index and not a
    // number of measures, though here index 4 is also the entry that reads "4".
    EXPECT_EQ(dialog.options.measuresPerSystemIndex, 4);
    EXPECT_TRUE(dialog.options.byChannel);
    // A sixteenth is a quarter of a quarter note, so the untouched grid gives the model's division
    // over 4, for example 120 at 480 ticks per quarter.
    EXPECT_EQ(dialog.NoteOnGridTicks(), model.GetTicksPerQuarter() / 4);
}

// The counterpart of the first test: with the tracks marked as separated before the dialog opens,
// the box starts cleared and disabled, and OK has to hand back false as well.
TEST(Midi2ScoreDialog, AModelBuiltFromAScoreCannotBeSplitByChannel) {
    CMidi model;
    model.SetTracksSeparated(1);
    CMidi2ScoreDialog dialog(&model);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidi2ScoreDialog::IDC_BY_CHANNEL), 0);
    EXPECT_FALSE(dialog.GetDlgItem(CMidi2ScoreDialog::IDC_BY_CHANNEL)->isEnabled());
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_FALSE(dialog.options.byChannel);
}

TEST(Midi2ScoreDialog, TheGridsEndBothPlainOrBothTripletWithNoteOnAtLeastAsFine) {
    // Each row sets both grids and then runs the handler of the one that noteOnChanged names as
    // touched last. At 480 ticks per quarter, a note-on grid of 1/8T (160) with a duration of 1/16
    // (120) brings the duration up to 1/8T. A duration of 1/32 (60) chosen against a note-on grid
    // of 1/16 (120) brings the note-on grid down to 1/32.
    struct Case {
        const char* what;
        bool noteOnChanged;
        int noteOn, duration;
        int wantOn, wantDuration;
        bool tuplets;
    } cases[] = {
        {"1/8T on, 1/16 duration", true, G::kGridEighthTriplet, G::kGridSixteenth, G::kGridEighthTriplet,
         G::kGridEighthTriplet, true},
        {"1/8T on, 1/2 duration", true, G::kGridEighthTriplet, G::kGridHalf, G::kGridEighth, G::kGridQuarter,
         false},
        {"1/32 duration, 1/16 on", false, G::kGridSixteenth, G::kGrid32nd, G::kGrid32nd, G::kGrid32nd, false},
        {"1/8 on, 1/16T duration", false, G::kGridEighth, G::kGridSixteenthTriplet, G::kGridSixteenthTriplet,
         G::kGridSixteenthTriplet, true},
        {"1/4 on, 1/2 duration stays", true, G::kGridQuarter, G::kGridHalf, G::kGridQuarter, G::kGridHalf,
         false},
        {"1/32T on, 1/1 duration", true, G::kGrid32ndTriplet, G::kGridWhole, G::kGrid32nd, G::kGridHalf,
         false},
    };
    // A new model and dialog for each row keep the adjustments of one case out of the next.
    for (const Case& c : cases) {
        CMidi model;
        CMidi2ScoreDialog dialog(&model);
        dialog.OnInitDialog();
        Combo(dialog, CMidi2ScoreDialog::IDC_NOTE_ON_GRID)->setCurrentIndex(c.noteOn);
        Combo(dialog, CMidi2ScoreDialog::IDC_DURATION_GRID)->setCurrentIndex(c.duration);
        if (c.noteOnChanged)
            dialog.OnNoteOnGrid();
        else
            dialog.OnDurationGrid();
        // A triplet note-on grid does not always win. With 1/8T (160 ticks) against a duration of
        // 1/2 (960), both end plain, as 1/8 (240) and 1/4 (480). The row's text is streamed so
        // that a failure names its case.
        EXPECT_EQ(Combo(dialog, CMidi2ScoreDialog::IDC_NOTE_ON_GRID)->currentIndex(), c.wantOn) << c.what;
        EXPECT_EQ(Combo(dialog, CMidi2ScoreDialog::IDC_DURATION_GRID)->currentIndex(), c.wantDuration)
            << c.what;
        // The tuplets box follows the final grids, not the chosen ones: the row that starts at
        // 1/8T and ends at 1/8 and 1/4 leaves it clear.
        EXPECT_EQ(dialog.IsDlgButtonChecked(CMidi2ScoreDialog::IDC_TUPLETS), c.tuplets ? 1 : 0) << c.what;
        // "None" belongs to the 128th as note-on grid, so even the finest rows here, 1/32 and
        // 1/32T, must not set it.
        EXPECT_EQ(dialog.IsDlgButtonChecked(CMidi2ScoreDialog::IDC_NONE), 0) << c.what;
    }
}

TEST(Midi2ScoreDialog, The128thAsNoteOnGridMeansNoQuantisation) {
    CMidi model;
    CMidi2ScoreDialog dialog(&model);
    dialog.OnInitDialog();
    Combo(dialog, CMidi2ScoreDialog::IDC_NOTE_ON_GRID)->setCurrentIndex(G::kGrid128th);
    dialog.OnNoteOnGrid();
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidi2ScoreDialog::IDC_NONE), 1);
    EXPECT_EQ(Combo(dialog, CMidi2ScoreDialog::IDC_DURATION_GRID)->currentIndex(), G::kGrid128th);
    // With no quantisation the grids, the note modes and the length rule are all locked; the ids
    // here are a sample of each group.
    for (int id : {CMidi2ScoreDialog::IDC_NOTE_ON_GRID, CMidi2ScoreDialog::IDC_DURATION_GRID,
                   CMidi2ScoreDialog::IDC_NOTE_ON_OFF, CMidi2ScoreDialog::IDC_SHORTEN}) {
        EXPECT_FALSE(dialog.GetDlgItem(id)->isEnabled()) << id;
    }
    // "None" cleared again: both grids back to 1/16, the note mode's enabling restored.
    dialog.CheckDlgButton(CMidi2ScoreDialog::IDC_NONE, 0);
    // OnNone reads the box, so it has to be cleared first; the same handler serves both
    // directions.
    dialog.OnNone();
    EXPECT_EQ(Combo(dialog, CMidi2ScoreDialog::IDC_NOTE_ON_GRID)->currentIndex(), G::kGridSixteenth);
    EXPECT_TRUE(dialog.GetDlgItem(CMidi2ScoreDialog::IDC_NOTE_ON_OFF)->isEnabled());
    // Leaving "None" does not simply enable everything. The note mode is still note on and off,
    // which has no use for a length rule, so this button stays disabled.
    EXPECT_FALSE(dialog.GetDlgItem(CMidi2ScoreDialog::IDC_SHORTEN)->isEnabled());
}

TEST(Midi2ScoreOptions, GridTicksFollowTheModelsDivision) {
    CMidi model;
    model.SetTicksPerQuarter(480);
    // The values are in the order of the grid constants, with the 128th first: 480 / 32 = 15. From
    // there they run from the whole note, 4 * 480 = 1920, downwards. A triplet step is two thirds
    // of its plain one, as 240 gives 160 and 60 gives 40. A constant added or moved needs the same
    // change here.
    const int32_t want[G::kGridCount] = {15, 1920, 960, 480, 240, 160, 120, 80, 60, 40};
    for (int grid = 0; grid < G::kGridCount; ++grid)
        EXPECT_EQ(G::GridTicks(model, grid), want[grid]) << grid;
    // An index outside the list falls back to the step of the 128th and does not read past the
    // known grids.
    EXPECT_EQ(G::GridTicks(model, 99), 15);
    // A coarse division still gives every grid a step.
    model.SetTicksPerQuarter(1);
    // One tick per quarter divided by 32 would round down to 0, and a grid with a step of 0 cannot
    // be used to round or divide, so the result is held at 1.
    EXPECT_EQ(G::GridTicks(model, G::kGrid128th), 1);
}

} // namespace

// --- metronome
// ----------------------------------------------------------------------------------------------

// The program's preferences, defined afresh for each test and gone when it ends.
class MetronomePreferences : public ::testing::Test, public IPropertiesOwner {
protected:
    void SetUp() override {
        // The former owner is remembered before it is replaced, and the properties are defined
        // before this object becomes the owner, so that the settings calls in a test find them in
        // place.
        previous_ = GetProgramOwner();
        DefineProgramPreferences(*this);
        DefineProgramSettings(*this);
        SetProgramOwner(this);
    }
    // The fixture is destroyed after this, so the former owner has to be put back or the program
    // would keep a pointer to a dead object.
    void TearDown() override { SetProgramOwner(previous_); }

private:
    // Borrowed, not owned; it is held just for the time between SetUp and TearDown.
    IPropertiesOwner* previous_ = nullptr;
};

TEST_F(MetronomePreferences, KeysShowAsDrumsOnAPercussionChannelAndAsPitchesElsewhere) {
    CMidiPortManager ports(bvtest::Outputs(1), {}, 1u, 0);
    playsettings::SetMetronomePort(0);
    // Channels count from 0 here, so 9 is MIDI channel 10, the percussion channel of General MIDI.
    playsettings::SetMetronomeChannel(9);
    playsettings::SetMetronomeNote1(42);
    CMidiMetronomeDialog dialog(&ports);
    dialog.OnInitDialog();
    // One chosen port: no "All devices".
    ASSERT_EQ(Combo(dialog, CMidiMetronomeDialog::IDC_PORT)->count(), 1);
    EXPECT_EQ(Combo(dialog, CMidiMetronomeDialog::IDC_PORT)->itemText(0), QStringLiteral("0"));
    QComboBox* key = Combo(dialog, CMidiMetronomeDialog::IDC_KEY_1);
    ASSERT_EQ(key->count(), 128);
    // The key number is read from the item's data and not from its index, because the list runs
    // from 127 down to 0.
    EXPECT_EQ(key->currentData().toInt(), 42);
    EXPECT_EQ(key->currentText(), QStringLiteral("Closed Hi Hat"));
    Combo(dialog, CMidiMetronomeDialog::IDC_CHANNEL)->setCurrentIndex(0);
    dialog.OnPortOrChannel();
    // The list is fetched again after the handler, so the checks below do not rely on the earlier
    // pointer. The key must still be 42; its name alone changes from a drum to a pitch.
    key = Combo(dialog, CMidiMetronomeDialog::IDC_KEY_1);
    EXPECT_EQ(key->currentData().toInt(), 42);
    EXPECT_EQ(key->currentText(), QString::fromStdString(MidiPitchName(42)));
}

TEST_F(MetronomePreferences, ArrowsStopAtTheMidiRangeTypedValuesAreKeptAndOkStoresThem) {
    CMidiPortManager ports(bvtest::Outputs(2), {}, 1u | 2u, 0);
    playsettings::SetMetronomePort(1);
    // Stored before the dialog opens, so that the opening state already has to settle synchro
    // start against the count-in.
    playsettings::SetSynchroStart(true);
    CMidiMetronomeDialog dialog(&ports);
    dialog.OnInitDialog();
    // Two ports: "All devices" first, the stored port selected.
    EXPECT_EQ(Combo(dialog, CMidiMetronomeDialog::IDC_PORT)->count(), 3);
    EXPECT_EQ(dialog.port, 1);
    // Synchro start gives no count-in.
    EXPECT_EQ(dialog.GetDlgItemText(CMidiMetronomeDialog::IDC_COUNT_IN), "0");
    const int v1 = CMidiMetronomeDialog::IDC_VELOCITY_1;
    dialog.SetDlgItemText(v1, "127");
    // The arrows clamp: one step up from 127 stays at 127, and one step down from 0 stays at 0.
    dialog.OnArrow(v1, +1);
    EXPECT_EQ(dialog.GetDlgItemText(v1), "127");
    dialog.SetDlgItemText(v1, "0");
    dialog.OnArrow(v1, -1);
    EXPECT_EQ(dialog.GetDlgItemText(v1), "0");
    // Letters are refused while typing; the text goes back.
    auto* edit = static_cast<QLineEdit*>(dialog.GetDlgItem(v1));
    // setText passes by a line edit's validator and does not emit textEdited, so the refusal must
    // also work for text set by the program. What comes back is the last accepted text, "0".
    edit->setText(QStringLiteral("3x"));
    EXPECT_EQ(edit->text(), QStringLiteral("0"));
    // This is above the 127 where the arrows stop. The limit belongs to the arrows and not to
    // typed numbers, so 300 is expected back from the settings after OK.
    dialog.SetDlgItemText(v1, "300");
    // A count-in through the arrows ends the synchro start; synchro start again clears the count-in.
    dialog.OnArrow(CMidiMetronomeDialog::IDC_COUNT_IN, +1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidiMetronomeDialog::IDC_SYNCHRO_START), 0);
    dialog.CheckDlgButton(CMidiMetronomeDialog::IDC_SYNCHRO_START, 1);
    dialog.OnSynchroStart();
    EXPECT_EQ(dialog.GetDlgItemText(CMidiMetronomeDialog::IDC_COUNT_IN), "0");
    // Two steps up from the 0 that synchro start left make the 2 measures expected after OK. They
    // also end synchro start again, which is why it is stored as false.
    dialog.OnArrow(CMidiMetronomeDialog::IDC_COUNT_IN, +1);
    dialog.OnArrow(CMidiMetronomeDialog::IDC_COUNT_IN, +1);
    // The two metronome boxes exclude each other.
    dialog.CheckDlgButton(CMidiMetronomeDialog::IDC_NO_METRONOME, 1);
    // The handler is told which box was changed, since that decides which of the two gives way.
    dialog.OnMetronomeCheck(CMidiMetronomeDialog::IDC_NO_METRONOME);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidiMetronomeDialog::IDC_METRONOME), 0);
    // The list starts with key 127 at index 0, so key 37 stands at index 127 - 37 = 90.
    Combo(dialog, CMidiMetronomeDialog::IDC_KEY_2)->setCurrentIndex(127 - 37);
    dialog.OnKey(2);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(playsettings::GetMetronomeVelocity1(), 300);
    EXPECT_EQ(playsettings::GetCountInMeasures(), 2);
    EXPECT_FALSE(playsettings::GetSynchroStart());
    EXPECT_FALSE(playsettings::GetMetronome());
    EXPECT_EQ(playsettings::GetMetronomeNote2(), 37);
    EXPECT_EQ(playsettings::GetMetronomePort(), 1);
}

TEST_F(MetronomePreferences, CancelStoresNothing) {
    // No output device exists here at all, so the test also shows that the dialog can open and
    // close with an empty device list.
    CMidiPortManager ports(bvtest::Outputs(0), {}, 1u, 0);
    playsettings::SetMetronomeVelocity1(100);
    // The script must be in place before DoModal, because it answers in place of the modal loop.
    // It types 5 over the stored 100, so a cancel that stored anything would show.
    ScriptedDialogs script([](CScoreDialog& d) {
        d.SetDlgItemText(CMidiMetronomeDialog::IDC_VELOCITY_1, "5");
        return IDCANCEL;
    });
    CMidiMetronomeDialog dialog(&ports);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(playsettings::GetMetronomeVelocity1(), 100);
}

// --- play range -------------------------------------------------------------------------------------------

TEST(MidiPlayRangeDialog, PlayAllOpensOverTheWholeModelAndAReversedRangeIsRefused) {
    // The responder is shared between tests, so messages left by an earlier one would spoil the
    // counts below.
    bvtest::Responder().Clear();
    // The arguments are the first and last measure of the model and then the stored range; 0 and 0
    // stand for no range, which opens on "all".
    CMidiPlayRangeDialog dialog(1, 40, 0, 0);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidiPlayRangeDialog::IDC_ALL), 1);
    EXPECT_EQ(dialog.GetDlgItemText(CMidiPlayRangeDialog::IDC_FROM), "1");
    EXPECT_EQ(dialog.GetDlgItemText(CMidiPlayRangeDialog::IDC_TO), "40");
    EXPECT_FALSE(dialog.GetDlgItem(CMidiPlayRangeDialog::IDC_FROM)->isEnabled());
    dialog.CheckDlgButton(CMidiPlayRangeDialog::IDC_RANGE, 1);
    dialog.OnChoice();
    EXPECT_TRUE(dialog.GetDlgItem(CMidiPlayRangeDialog::IDC_LAST)->isEnabled());
    dialog.SetDlgItemText(CMidiPlayRangeDialog::IDC_FROM, "5");
    dialog.SetDlgItemText(CMidiPlayRangeDialog::IDC_TO, "3");
    // PressOK gives 0 when the dialog stays open. From = 5 passes on its own, as it lies in 1 to
    // 40; To = 3 is then checked against 5 to 40, hence the bounds in the message.
    EXPECT_EQ(dialog.PressOK(), 0);
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_EQ(bvtest::Responder().Messages()[0].text, "Please enter an integer between 5 and 40.");
    // The bounds themselves are taken; the buttons go to the ends.
    dialog.OnFirst();
    // The two buttons replace the refused 5 and 3 with the ends of the model, 1 and 40, so the
    // next OK passes.
    dialog.OnLast();
    dialog.CheckDlgButton(CMidiPlayRangeDialog::IDC_LOOP, 1);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.from, 1);
    EXPECT_EQ(dialog.to, 40);
    // With the range button checked choice is 0, although 1 to 40 happens to cover the whole
    // model.
    EXPECT_EQ(dialog.choice, 0);
    EXPECT_TRUE(dialog.loop);
    // From outside first..last is refused too.
    bvtest::Responder().Clear();
    // One past the last measure. To still holds a valid 40, and a single message is expected for
    // the refused OK.
    dialog.SetDlgItemText(CMidiPlayRangeDialog::IDC_FROM, "41");
    EXPECT_EQ(dialog.PressOK(), 0);
    EXPECT_EQ(bvtest::Responder().Messages().size(), 1u);
    bvtest::Responder().Clear();
}

TEST(MidiPlayRangeDialog, AStoredRangeOpensOnPlayRange) {
    CMidiPlayRangeDialog dialog(1, 12, 3, 7);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidiPlayRangeDialog::IDC_RANGE), 1);
    EXPECT_EQ(dialog.GetDlgItemText(CMidiPlayRangeDialog::IDC_FROM), "3");
    EXPECT_EQ(dialog.GetDlgItemText(CMidiPlayRangeDialog::IDC_TO), "7");
    EXPECT_TRUE(dialog.GetDlgItem(CMidiPlayRangeDialog::IDC_FROM)->isEnabled());
}

// --- fitting their texts ----------------------------------------------------------------------------------

// A label with a mnemonic has a control to go to; without one its "&" shows as text.
void ExpectMnemonicsHaveBuddies(QDialog& dialog, const char* name) {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // In Qt "&&" shows a plain ampersand, so these pairs are taken out first. "A && B" then
        // has no mnemonic left, while "&Port" still has its one.
        const QString text = QString(label->text()).replace(QStringLiteral("&&"), QString());
        if (text.contains(u'&')) {
            EXPECT_NE(label->buddy(), nullptr) << name << ": " << label->text().toStdString();
        }
    }
}

TEST(MidiDialogLayout, EveryDialogFitsItsTextsAtDefaultAndLargerFonts) {
    CMidi model;
    CMidi2ScoreDialog toZaz(&model);
    bvtest::ExpectTextsFit(toZaz, "MIDI To ZAZ");
    CMidiPortManager ports(bvtest::Outputs(2), {}, 1u | 2u, 0);
    CMidiMetronomeDialog metronome(&ports);
    bvtest::ExpectTextsFit(metronome, "Metronome");
    CMidiPlayRangeDialog range(1, 40, 0, 0);
    bvtest::ExpectTextsFit(range, "Set MIDI Play Range");
    CDrumSetDlg drums;
    bvtest::ExpectTextsFit(drums, "Drum Set");
    // Fitting and mnemonics are separate checks, so a dialog added to this test needs a call for
    // each. The drum set dialog gets the first alone.
    ExpectMnemonicsHaveBuddies(toZaz, "MIDI To ZAZ");
    ExpectMnemonicsHaveBuddies(metronome, "Metronome");
    ExpectMnemonicsHaveBuddies(range, "Set MIDI Play Range");
}

// --- drum set
// -----------------------------------------------------------------------------------------------

QPoint Centre(const CDrumField& f) {
    // QTest takes positions in the widget's own coordinates, so the field's rectangle has to be in
    // those of the drawing the events are sent to.
    return f.rect.center();
}

TEST(DrumSetDialog, DraggingAnAlreadyLinkedDrumMovesItsLinkAndSameKindDropsDoNothing) {
    CDrumSetDlg dialog;
    CPercussionKeyMap keys;
    // The map is indexed by position and holds the drum's key, with 0 for no link. Position 3 gets
    // the drum to be dragged, and position 10 is emptied to receive it.
    keys.keys[3] = 40;
    keys.keys[10] = 0;
    dialog.keys = keys;
    dialog.OnInitDialog();
    CDrumStatic* drawing = dialog.Drawing();
    dialog.show();
    // The drum fields begin at kFirstKey, so a key has to be reduced by it to give an index;
    // position fields are indexed directly.
    const CDrumField& drum = drawing->DrumFields()[40 - CDrumStatic::kFirstKey];
    const CDrumField& position = drawing->PositionFields()[10];
    QTest::mousePress(drawing, Qt::LeftButton, {}, Centre(drum));
    EXPECT_TRUE(drawing->IsDragging());
    QTest::mouseMove(drawing, Centre(position));
    // Target is compared by address, so position must refer to the drawing's own field and not to
    // a copy.
    EXPECT_EQ(drawing->Target(), &position);
    QTest::mouseRelease(drawing, Qt::LeftButton, {}, Centre(position));
    EXPECT_EQ(drawing->Keys().keys[10], 40);
    // A drum is linked to one position at most: dropping key 40 on position 10 takes it away from
    // position 3.
    EXPECT_EQ(drawing->Keys().keys[3], 0);
    // A position dropped on a position is no link.
    const CPercussionKeyMap before = drawing->Keys();
    QTest::mousePress(drawing, Qt::LeftButton, {}, Centre(drawing->PositionFields()[5]));
    QTest::mouseMove(drawing, Centre(drawing->PositionFields()[6]));
    // No target is offered while the pointer is over a field of the same kind, so the release that
    // follows has nothing to link.
    EXPECT_EQ(drawing->Target(), nullptr);
    QTest::mouseRelease(drawing, Qt::LeftButton, {}, Centre(drawing->PositionFields()[6]));
    EXPECT_EQ(drawing->Keys(), before);
    // A position dragged onto a drum takes that drum.
    const CDrumField& snare = drawing->DrumFields()[38 - CDrumStatic::kFirstKey];
    QTest::mousePress(drawing, Qt::LeftButton, {}, Centre(drawing->PositionFields()[3]));
    QTest::mouseMove(drawing, Centre(snare));
    QTest::mouseRelease(drawing, Qt::LeftButton, {}, Centre(snare));
    EXPECT_EQ(drawing->Keys().keys[3], 38);
    // In the default map position 6 had key 38. Giving that drum to position 3 therefore empties
    // position 6, whichever end the drag started from.
    EXPECT_EQ(drawing->Keys().keys[6], 0);
}

TEST(DrumSetDialog, RightClickUnlinksAPositionButDuringADragOnlyEndsIt) {
    CDrumSetDlg dialog;
    dialog.OnInitDialog();
    CDrumStatic* drawing = dialog.Drawing();
    dialog.show();
    const CPercussionKeyMap full = drawing->Keys();
    QTest::mousePress(drawing, Qt::LeftButton, {}, Centre(drawing->PositionFields()[2]));
    // A press and not a click, while the left button is still down. It ends the drag and must not
    // count as an unlink, though it lands on a linked position.
    QTest::mousePress(drawing, Qt::RightButton, {}, Centre(drawing->PositionFields()[2]));
    EXPECT_FALSE(drawing->IsDragging());
    EXPECT_EQ(drawing->Keys(), full);
    // The left release comes after the drag has already ended and must change nothing; it also
    // leaves no button held for the clicks below.
    QTest::mouseRelease(drawing, Qt::LeftButton, {}, Centre(drawing->PositionFields()[2]));
    QTest::mouseClick(drawing, Qt::RightButton, {}, Centre(drawing->PositionFields()[2]));
    EXPECT_EQ(drawing->Keys().keys[2], 0);
    const CPercussionKeyMap once = drawing->Keys();
    // The position is already empty, so a second right click must leave the map as it is and not
    // restore or move a link.
    QTest::mouseClick(drawing, Qt::RightButton, {}, Centre(drawing->PositionFields()[2]));
    EXPECT_EQ(drawing->Keys(), once);
}

TEST(DrumSetDialog, OkAsksOnceAboutUnlinkedPositionsAndDefaultLinksEveryPosition) {
    bvtest::Responder().Clear();
    CDrumSetDlg dialog;
    dialog.OnInitDialog();
    // An untouched dialog starts with every position linked, so OK has nothing to ask.
    EXPECT_EQ(dialog.PressOK(), IDOK);
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
    CPercussionKeyMap holes;
    holes.keys[0] = holes.keys[24] = 0;
    dialog.keys = holes;
    dialog.OnInitDialog();
    // The answer is queued before PressOK because the question is put and answered inside that
    // call. "No" keeps the dialog open, and the two holes lead to one question, not two.
    bvtest::Responder().QueueAnswer(platform::IDNO);
    EXPECT_EQ(dialog.PressOK(), 0);
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_EQ(bvtest::Responder().Messages()[0].text,
              "Drum set is not completed.\nDo you want to finish assignment anyway?");
    // "Default": every position linked, no drum twice.
    dialog.OnDefault();
    // A set drops repeats, so it reaches kSize entries only if no key occurs twice. One unlinked
    // position would still pass that test as a single 0, hence the separate count of 0.
    std::set<int> drums(dialog.Drawing()->Keys().keys.begin(), dialog.Drawing()->Keys().keys.end());
    EXPECT_EQ(drums.size(), size_t(CPercussionKeyMap::kSize));
    EXPECT_EQ(drums.count(0), 0u);
    // The question from the earlier OK is still on record and would make the check for no messages
    // fail.
    bvtest::Responder().Clear();
    EXPECT_EQ(dialog.PressOK(), IDOK);
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
    EXPECT_EQ(dialog.keys, CPercussionKeyMap{});
}

TEST(DrumSetDialog, TheSharedPercussionInstrumentLivesWhileAnyDrawingDoes) {
    // This holds only if no earlier test left a drawing alive, since the instrument is shared by
    // the whole program.
    EXPECT_EQ(CDrumStatic::SharedInstrument(), nullptr);
    {
        CDrumStatic one;
        CMidiInstrument* shared = CDrumStatic::SharedInstrument();
        ASSERT_NE(shared, nullptr);
        EXPECT_TRUE(shared->GetOwnPercussion());
        {
            CDrumStatic two;
            EXPECT_EQ(CDrumStatic::SharedInstrument(), shared);
        }
        // The end of the second drawing must not take the instrument away while the first one
        // still uses it; it goes with the last drawing.
        EXPECT_EQ(CDrumStatic::SharedInstrument(), shared);
    }
    EXPECT_EQ(CDrumStatic::SharedInstrument(), nullptr);
}

TEST(DrumSetDialog, OkIsOneUndoStepOfTheScoreAndCancelChangesNothing) {
    treefix::TreeDocument doc;
    CScore& score = *doc.score;
    // A copy and not a reference, so that it keeps the old links for comparison after the score
    // has changed.
    const CPercussionKeyMap before = score.PercussionKeys();
    {
        // The inner scope ends this script before the next one is set up, so each call of
        // EditDrumSet meets its own answer.
        ScriptedDialogs script([](CScoreDialog&) { return IDCANCEL; });
        EXPECT_FALSE(EditDrumSet(score, doc.recorder));
    }
    EXPECT_EQ(score.PercussionKeys(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), 0);
    {
        ScriptedDialogs script([](CScoreDialog& d) {
            auto& dialog = static_cast<CDrumSetDlg&>(d);
            dialog.show();
            QTest::mouseClick(dialog.Drawing(), Qt::RightButton, {},
                              Centre(dialog.Drawing()->PositionFields()[12]));
            // Unlinking position 12 leaves the set incomplete, so OK will ask whether to finish
            // anyway; the "yes" has to be waiting by then.
            bvtest::Responder().QueueAnswer(platform::IDYES);
            return d.PressOK();
        });
        EXPECT_TRUE(EditDrumSet(score, doc.recorder));
    }
    EXPECT_EQ(score.PercussionKeys().keys[12], 0);
    // The cancelled call added no step, so the one counted here comes from OK, and undoing it must
    // bring back the whole map.
    EXPECT_EQ(doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(score.PercussionKeys(), before);
    bvtest::Responder().Clear();
}
