// The MIDI model's dialogs answered in place of their modal loops: the global settings and the measure
// column's signature, the tempo edit and bar, the track's name and a new track as one undo step each, and the
// two percentages.
#include "dialogs/ui/MidiModelDlgs.h"
#include "midi/Midi.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "platform/UiService.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/MidiGrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

using platform::IDOK;
using S = CMidiSignatureDialog;

QComboBox* Combo(platform::Dialog& dialog, int id) {
    return static_cast<QComboBox*>(dialog.GetDlgItem(id));
}

std::vector<uint8_t> MidiBytes(CMidi& midi) {
    CMidiFileWriter writer(midi);
    EXPECT_TRUE(writer.Build(0));
    return {writer.GetData(), writer.GetData() + writer.GetSize()};
}

TEST(MidiFileDialog, OpensWithTheFirstColumnAndHandsBackTheChoice) {
    bvtest::MidiGrid grid;
    grid.part->GetSystem(0)->SetTimeSignature(6, 8, 24, 8);
    grid.part->GetSystem(0)->SetKeySignature(0, 2, 0); // D major
    grid.doc.midi.EnsureInitialTempo();
    grid.doc.midi.GetInitialTempo()->SetBpm(96);
    CMidiFileDialog dialog(grid.part);
    dialog.OnInitDialog();
    EXPECT_EQ(Combo(dialog, S::IDC_NUMERATOR)->currentText(), QStringLiteral("6"));
    EXPECT_EQ(Combo(dialog, S::IDC_DENOMINATOR)->currentText(), QStringLiteral("8"));
    EXPECT_EQ(Combo(dialog, S::IDC_KEY)->currentIndex(), 9);
    EXPECT_EQ(dialog.IsDlgButtonChecked(S::IDC_MAJOR), 1);
    EXPECT_EQ(dialog.GetDlgItemText(S::IDC_TEMPO), "96");
    EXPECT_EQ(dialog.GetDlgItemText(CMidiFileDialog::IDC_RESOLUTION),
              std::to_string(grid.doc.midi.GetTicksPerQuarter()));
    Combo(dialog, S::IDC_DENOMINATOR)->setCurrentIndex(2);
    Combo(dialog, S::IDC_KEY)->setCurrentIndex(4);
    dialog.CheckDlgButton(S::IDC_MAJOR, 0);
    dialog.CheckDlgButton(S::IDC_MINOR, 1);
    dialog.SetDlgItemText(CMidiFileDialog::IDC_RESOLUTION, "240 ticks");
    Combo(dialog, CMidiFileDialog::IDC_SCHEME)->setCurrentIndex(4);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.numerator, 6);
    EXPECT_EQ(dialog.denominator, 4);
    EXPECT_EQ(dialog.key, -3);
    EXPECT_EQ(dialog.mode, 1);
    EXPECT_EQ(dialog.tempo, 96);
    EXPECT_EQ(dialog.resolution, 240);
    EXPECT_EQ(dialog.scheme, 4);
}

TEST(MidiFileDialog, WithoutColumnOrTempoNothingIsChosenAndTheTempoShowsOne) {
    CMidi model;
    CMidiPart* part = model.CreatePart(0);
    CMidiFileDialog dialog(part);
    dialog.OnInitDialog();
    EXPECT_EQ(Combo(dialog, S::IDC_NUMERATOR)->currentIndex(), -1);
    EXPECT_EQ(Combo(dialog, S::IDC_KEY)->currentIndex(), -1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(S::IDC_MAJOR) + dialog.IsDlgButtonChecked(S::IDC_MINOR), 0);
    EXPECT_EQ(dialog.GetDlgItemText(S::IDC_TEMPO), "1");
}

// The tempo's edit and bar: a typed value widens the bar, zeros are refused while typing, an empty text
// only when the edit is left.
TEST(MidiFileDialog, TheTempoEditAndBarKeepEachOtherRight) {
    CMidi model;
    CMidiFileDialog dialog(model.CreatePart(0));
    dialog.OnInitDialog();
    mididlg::BoundedNumber* tempo = dialog.Tempo();
    struct Case {
        const char* typed;
        const char* shown; // after the edit is left
        int value;
    };
    const Case cases[] = {{"400", "400", 400}, {"0", "400", 400}, {"00", "400", 400},
                          {"", "400", 400},    {"7", "7", 7},     {"12x", "7", 7}};
    for (const Case& c : cases) {
        tempo->Edit()->setText(c.typed);
        tempo->OnEditDone();
        EXPECT_EQ(tempo->Edit()->text().toStdString(), c.shown) << c.typed;
        EXPECT_EQ(tempo->Value(), c.value) << c.typed;
    }
    // Widened for the 400 typed, and for the 0 shown as 1 at opening.
    EXPECT_EQ(tempo->Bar()->maximum(), 400);
    EXPECT_EQ(tempo->Bar()->minimum(), 1);
    tempo->Bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(tempo->Edit()->text(), QStringLiteral("17"));
    tempo->Bar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(tempo->Value(), 400);
}

TEST(MidiSystemDialog, AColumnWithoutItsOwnEventsShowsTheInitialTempoAndNoKey) {
    bvtest::MidiGrid grid;
    grid.doc.midi.EnsureInitialTempo();
    grid.doc.midi.GetInitialTempo()->SetBpm(72);
    CMidiSystemDialog dialog(grid.part->GetSystem(2));
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetDlgItemText(S::IDC_TEMPO), "72");
    EXPECT_EQ(Combo(dialog, S::IDC_KEY)->currentIndex(), S::kKeyCentre);
    EXPECT_EQ(dialog.IsDlgButtonChecked(S::IDC_MAJOR), 1);
    EXPECT_EQ(Combo(dialog, S::IDC_NUMERATOR)->currentText(), QStringLiteral("4"));
}

TEST(MidiTrackDialog, ARenameIsOneUndoStepAndTheSameNameNone) {
    bvtest::MidiGrid grid;
    grid.doc.midi.SetTracksSeparated(0);
    grid.track->SetName(grid.doc.recorder, "Melody");
    const auto before = grid.doc.history.GetUndoCount();
    int updates = 0;
    auto run = [&](const char* name) {
        CMidiTrackDialog dialog(grid.track, &grid.doc.recorder);
        dialog.updateViews = [&updates] { ++updates; };
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.GetDlgItemText(CMidiTrackDialog::IDC_NAME), grid.track->GetName());
        // A model of one track per part adds none; the track is no tempo track.
        EXPECT_FALSE(dialog.GetDlgItem(CMidiTrackDialog::IDC_ADD_TRACK)->isEnabled());
        EXPECT_TRUE(dialog.GetDlgItem(CMidiTrackDialog::IDC_VIEW_0)->isEnabled());
        dialog.SetDlgItemText(CMidiTrackDialog::IDC_NAME, name);
        EXPECT_EQ(dialog.PressOK(), IDOK);
    };
    run("Melody");
    EXPECT_EQ(grid.doc.history.GetUndoCount(), before);
    EXPECT_EQ(updates, 0);
    run("Tune");
    EXPECT_EQ(grid.track->GetName(), "Tune");
    EXPECT_EQ(grid.doc.history.GetUndoCount(), before + 1);
    EXPECT_EQ(updates, 1);
    ASSERT_TRUE(grid.doc.history.Undo());
    EXPECT_EQ(grid.track->GetName(), "Melody");
    // On the part's tempo track the first view is not offered; separated tracks may be added to.
    grid.doc.midi.SetTracksSeparated(1);
    CMidiTrackDialog tempoTrack(grid.part->GetTrack(0), &grid.doc.recorder);
    tempoTrack.OnInitDialog();
    EXPECT_FALSE(tempoTrack.GetDlgItem(CMidiTrackDialog::IDC_VIEW_0)->isEnabled());
    EXPECT_TRUE(tempoTrack.GetDlgItem(CMidiTrackDialog::IDC_ADD_TRACK)->isEnabled());
}

// The add button of a model of separated tracks: a track of the typed name at the part's end, one step,
// and the dialog closes on it; a model of one track per part adds none.
TEST(MidiTrackDialog, AddTrackPutsTheTypedNameAtThePartsEndAsOneUndoStep) {
    bvtest::MidiGrid grid;
    grid.Note(0, 0, 240);
    grid.doc.midi.SetTracksSeparated(0);
    const int32_t tracks = grid.part->GetTrackCount();
    {
        CMidiTrackDialog refused(grid.track, &grid.doc.recorder);
        refused.OnInitDialog();
        refused.OnAddTrack();
        EXPECT_EQ(grid.part->GetTrackCount(), tracks);
        EXPECT_EQ(refused.Track(), grid.track);
    }
    grid.doc.midi.SetTracksSeparated(1);
    const auto before = MidiBytes(grid.doc.midi);
    const auto steps = grid.doc.history.GetUndoCount();
    int updates = 0;
    CMidiTrackDialog dialog(grid.track, &grid.doc.recorder);
    dialog.updateViews = [&updates] { ++updates; };
    dialog.OnInitDialog();
    dialog.SetDlgItemText(CMidiTrackDialog::IDC_NAME, "Bass");
    static_cast<QPushButton*>(dialog.GetDlgItem(CMidiTrackDialog::IDC_ADD_TRACK))->click();
    ASSERT_EQ(grid.part->GetTrackCount(), tracks + 1);
    CMidiTrack* made = grid.part->GetTrack(tracks);
    EXPECT_EQ(dialog.Track(), made);
    EXPECT_EQ(made->GetName(), "Bass");
    EXPECT_NE(grid.track->GetName(), "Bass") << "the first track keeps its name";
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(grid.doc.history.GetUndoCount(), steps + 1);
    const auto after = MidiBytes(grid.doc.midi);
    ASSERT_TRUE(grid.doc.history.Undo());
    EXPECT_EQ(grid.part->GetTrackCount(), tracks);
    EXPECT_EQ(MidiBytes(grid.doc.midi), before);
    ASSERT_TRUE(grid.doc.history.Redo());
    EXPECT_EQ(MidiBytes(grid.doc.midi), after);
}

TEST(MidiVelocityDurationDialog, StartsAtAHundredAndKeepsATypedValue) {
    CMidiVelocityDurationDialog dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetDlgItemText(CMidiVelocityDurationDialog::IDC_FIRST), "100");
    EXPECT_EQ(dialog.Second()->Bar()->maximum(), CMidiVelocityDurationDialog::kHigh);
    dialog.SetDlgItemText(CMidiVelocityDurationDialog::IDC_FIRST, "50");
    dialog.SetDlgItemText(CMidiVelocityDurationDialog::IDC_SECOND, "250");
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.first, 50);
    EXPECT_EQ(dialog.second, 250);
    EXPECT_EQ(dialog.Second()->Bar()->maximum(), 250);
}

TEST(MidiPasteDialog, StepsItsValuesWithinTheirRangesAndRefusesWhatIsNoTime) {
    bvtest::MidiGrid grid;
    CMidiPasteDialog dialog(grid.part, nullptr);
    dialog.position = 480;
    dialog.track = grid.track;
    dialog.OnInitDialog();
    const std::string shown = dialog.GetDlgItemText(CMidiPasteDialog::IDC_POSITION);
    EXPECT_EQ(grid.part->ParseTime(shown), 480);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidiPasteDialog::IDC_MODE + 1), 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CMidiPasteDialog::IDC_INTO), 1);
    // Not a time: the text goes back.
    auto* where = static_cast<QLineEdit*>(dialog.GetDlgItem(CMidiPasteDialog::IDC_POSITION));
    where->setText("x");
    dialog.OnPositionEdited();
    EXPECT_EQ(dialog.GetDlgItemText(CMidiPasteDialog::IDC_POSITION), shown);
    // Without a view the arrows step by a quarter, never below 0.
    dialog.OnPositionStep(1);
    EXPECT_EQ(dialog.position, 480 + grid.doc.midi.GetTicksPerQuarter());
    for (int i = 0; i < 10; ++i)
        dialog.OnPositionStep(-1);
    EXPECT_EQ(dialog.position, 0);
    // Repetitions: the arrows stop at 100 and 1, a typed 0 is undone.
    dialog.SetDlgItemText(CMidiPasteDialog::IDC_REPETITIONS, "99");
    dialog.OnRepetitionsStep(1);
    dialog.OnRepetitionsStep(1);
    EXPECT_EQ(dialog.GetDlgItemText(CMidiPasteDialog::IDC_REPETITIONS), "100");
    dialog.SetDlgItemText(CMidiPasteDialog::IDC_REPETITIONS, "1");
    dialog.OnRepetitionsStep(-1);
    EXPECT_EQ(dialog.GetDlgItemText(CMidiPasteDialog::IDC_REPETITIONS), "1");
    dialog.SetDlgItemText(CMidiPasteDialog::IDC_REPETITIONS, "0");
    EXPECT_EQ(dialog.GetDlgItemText(CMidiPasteDialog::IDC_REPETITIONS), "1");
    dialog.SetDlgItemText(CMidiPasteDialog::IDC_REPETITIONS, "3");
    dialog.CheckDlgButton(CMidiPasteDialog::IDC_MODE + 1, 0);
    dialog.CheckDlgButton(CMidiPasteDialog::IDC_MODE + 3, 1);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.repetitions, 3);
    EXPECT_EQ(dialog.mode, 3);
    EXPECT_EQ(dialog.track, grid.track);
    // Radio positions 2 and 3 are the clipboard's modes 1 and 2, the first two its mode 0.
    EXPECT_EQ(CMidiPasteDialog::ClipboardMode(0), 0);
    EXPECT_EQ(CMidiPasteDialog::ClipboardMode(1), 0);
    EXPECT_EQ(CMidiPasteDialog::ClipboardMode(2), 1);
    EXPECT_EQ(CMidiPasteDialog::ClipboardMode(3), 2);
}

TEST(MidiSelectionDialog, TheTimesFollowEachOtherAndOkSelectsTheChosenTracks) {
    bvtest::MidiGrid grid;
    CMidiNote* first = grid.Note(0, 0, 60);
    CMidiNote* third = grid.Note(2, 0, 60);
    using M = CMidiSelectionDialog;
    M d(&grid.doc.midi, nullptr);
    int hints = 0;
    d.updateViews = [&hints](int32_t) { ++hints; };
    d.OnInitDialog();
    EXPECT_EQ(d.maximum, grid.doc.midi.GetEndTick());
    EXPECT_EQ(d.IsDlgButtonChecked(M::IDC_ALL_VOICES), 1);
    EXPECT_FALSE(d.Voices()->isVisibleTo(&d));
    EXPECT_EQ(d.Voices()->count(), 16); // a model without a score: its channels
    // "to" at the first measure, then "from" at the second: leaving "from" moves "to" along.
    d.SetDlgItemText(M::IDC_TO, grid.doc.midi.FormatTime(0));
    d.OnTimeDone(M::IDC_TO);
    d.SetDlgItemText(M::IDC_FROM, grid.doc.midi.FormatTime(480));
    d.OnTimeDone(M::IDC_FROM);
    EXPECT_EQ(d.from, 480);
    EXPECT_EQ(d.to, 480);
    EXPECT_EQ(d.GetDlgItemText(M::IDC_TO), grid.doc.midi.FormatTime(480));
    // Unchecking "all voices" offers the first voice alone; leaving none checks it again.
    d.CheckDlgButton(M::IDC_ALL_VOICES, 0);
    d.OnAllVoices();
    ASSERT_EQ(d.Voices()->selectedItems().size(), 1);
    d.Voices()->clearSelection();
    EXPECT_EQ(d.IsDlgButtonChecked(M::IDC_ALL_VOICES), 1);
    // The whole range selects every event of the chosen track, whatever the times say.
    d.CheckDlgButton(M::IDC_WHOLE_RANGE, 1);
    d.OnWholeRange();
    EXPECT_EQ(d.IsDlgButtonChecked(M::IDC_ALL_TRACKS), 1);
    for (int i = 0; i < d.Tracks()->count(); ++i)
        d.Tracks()->item(i)->setSelected(d.Tracks()->item(i)->data(Qt::UserRole).value<void*>() ==
                                         static_cast<void*>(grid.track));
    d.SetDlgItemText(M::IDC_FROM, grid.doc.midi.FormatTime(960));
    ASSERT_EQ(d.PressOK(), IDOK);
    EXPECT_TRUE(first->IsSelected());
    EXPECT_TRUE(third->IsSelected());
    // The track and its measures with it, which the views show as its selection band.
    EXPECT_TRUE(grid.track->IsSelected());
    EXPECT_TRUE(first->GetMeasure()->IsSelected());
    EXPECT_FALSE(grid.part->GetTrack(0)->IsSelected());
    EXPECT_EQ(d.mask, -1);
    EXPECT_EQ(hints, 1);
}

TEST(MidiNewTrackDialog, TheSecondTrackFollowsTheTargetUntilTheKeySplitIsChosen) {
    bvtest::MidiGrid grid;
    using N = CMidiNewTrackDialog;
    N d(&grid.doc.midi);
    d.recording = true;
    d.OnInitDialog();
    EXPECT_EQ(d.GetDlgItemText(N::IDC_NAME), "new track");
    ASSERT_NE(d.target, nullptr);
    EXPECT_EQ(d.second, d.target);
    EXPECT_FALSE(d.GetDlgItem(N::IDC_SECOND)->isEnabled());
    EXPECT_EQ(static_cast<QComboBox*>(d.GetDlgItem(N::IDC_KEY))->currentIndex(), 127 - 60);
    const int last = static_cast<QListWidget*>(d.GetDlgItem(N::IDC_TARGET))->count() - 1;
    d.OnTarget(last);
    EXPECT_EQ(d.target, grid.track);
    EXPECT_EQ(d.second, grid.track);
    d.CheckDlgButton(N::IDC_USE_SECOND, 1);
    d.OnUseSecond();
    EXPECT_TRUE(d.GetDlgItem(N::IDC_SECOND)->isEnabled());
    d.OnSecond(0);
    d.OnKey(127 - 48);
    ASSERT_EQ(d.PressOK(), IDOK);
    EXPECT_EQ(d.target, grid.track);
    EXPECT_EQ(d.second, grid.part->GetTrack(0));
    EXPECT_EQ(d.key, 48);
    // The drum kit records into one track: no key, no second track.
    N kit(&grid.doc.midi);
    kit.OnInitDialog();
    EXPECT_FALSE(kit.GetDlgItem(N::IDC_KEY)->isVisibleTo(&kit));
    EXPECT_FALSE(kit.GetDlgItem(N::IDC_SECOND)->isVisibleTo(&kit));
}

// Insert puts a track of the typed name behind the target (behind the model's last track without one) in
// one step, takes it as the target and lists it; the dialog stays open.
TEST(MidiNewTrackDialog, InsertPutsANewTrackBehindTheTargetAndTargetsIt) {
    using N = CMidiNewTrackDialog;
    struct Case {
        const char* name;
        bool targetFirst; // else no target: behind the last track
        int32_t madeAt;
    };
    const Case cases[] = {{"behind the tempo track", true, 1}, {"behind the last track", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bvtest::MidiGrid grid;
        grid.Note(1, 0, 240);
        const auto before = MidiBytes(grid.doc.midi);
        const auto steps = grid.doc.history.GetUndoCount();
        int updates = 0;
        N d(&grid.doc.midi);
        d.recording = true;
        d.updateViews = [&updates] { ++updates; };
        d.OnInitDialog();
        d.target = c.targetFirst ? grid.part->GetTrack(0) : nullptr;
        d.SetDlgItemText(N::IDC_NAME, "Lead");
        static_cast<QPushButton*>(d.GetDlgItem(N::IDC_INSERT))->click();
        ASSERT_EQ(grid.part->GetTrackCount(), 3);
        CMidiTrack* made = grid.part->GetTrack(c.madeAt);
        EXPECT_EQ(made->GetName(), "Lead");
        EXPECT_EQ(d.target, made);
        EXPECT_EQ(d.second, made) << "the second track follows the target";
        auto* targets = static_cast<QListWidget*>(d.GetDlgItem(N::IDC_TARGET));
        EXPECT_EQ(targets->count(), 3);
        EXPECT_EQ(targets->currentRow(), c.madeAt);
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(grid.doc.history.GetUndoCount(), steps + 1);
        ASSERT_TRUE(grid.doc.history.Undo());
        EXPECT_EQ(MidiBytes(grid.doc.midi), before);
    }
}

TEST(MidiModelDialogs, TextsFit) {
    bvtest::MidiGrid grid;
    CMidiFileDialog file(grid.part);
    bvtest::ExpectTextsFit(file, "Global Settings");
    CMidiSystemDialog column(grid.part->GetSystem(0));
    bvtest::ExpectTextsFit(column, "Measure");
    CMidiTrackDialog track(grid.track, &grid.doc.recorder);
    bvtest::ExpectTextsFit(track, "Track");
    CMidiVelocityDurationDialog percentages;
    bvtest::ExpectTextsFit(percentages, "Velocity and Duration");
    CMidiPasteDialog paste(grid.part, nullptr);
    bvtest::ExpectTextsFit(paste, "Paste Special");
    CMidiSelectionDialog selection(&grid.doc.midi, nullptr);
    bvtest::ExpectTextsFit(selection, "Select by time range and tracks");
    CMidiNewTrackDialog target(&grid.doc.midi);
    target.recording = true;
    bvtest::ExpectTextsFit(target, "Record Into");
}

} // namespace
