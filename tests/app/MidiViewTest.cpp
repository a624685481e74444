// The MIDI views in the running program, driven with the mouse and keyboard: a MIDI file opens in its
// overview, a piano roll edits its notes as undo steps, and the views light the notes that sound.
#include "app/Brevisto4Doc.h"
#include "app/RequestFlags.h"
#include "app/ui/AppMenus.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "dialogs/ui/Midi2ScoreDialog.h"
#include "dialogs/ui/MidiModelDlgs.h"
#include "editing/PaletteSet.h"
#include "editing/ToolIds.h"
#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midiviews/ui/MidiOverView.h"
#include "midiviews/ui/PianoRollView.h"
#include "notation/NotationKinds.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPortManager.h"
#include "playback/MidiRecorder.h"
#include "playback/PlayHints.h"
#include "playback/PlaybackController.h"
#include "score/ObjectFactory.h"
#include "tests/app/ProgramHarness.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/playback/FakeTimerLibrary.h"
#include "tests/support/TestEnv.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace {

using app::CBrevisto4Doc;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The notes of a MIDI file as mido reads them: "pitch onset duration velocity" lines.
std::string NotesWithMido(const std::string& path) {
    QProcess mido;
    mido.start("/usr/bin/python3",
               {QString::fromStdString(bvtest::SourcePath("tests/playback/notes_with_mido.py")),
                QString::fromStdString(path)});
    if (!mido.waitForFinished(60000))
        return "mido did not finish";
    return mido.readAllStandardOutput().toStdString() + mido.readAllStandardError().toStdString();
}

class MidiViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(Dir("data")));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(Dir("state")));
        bvtest::Responder().Clear();
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
        frame_->resize(1400, 1000);
        frame_->show();
    }
    void TearDown() override { bvtest::StopProgram(app_); }

    std::string Dir(const std::string& name) {
        const std::string path = tmp_.path().toStdString() + "/" + name;
        QDir().mkpath(QString::fromStdString(path));
        return path;
    }
    // The document written as a MIDI file of that name in the test's folder.
    std::string SaveMidi(CBrevisto4Doc* doc, const std::string& name) {
        const std::string path = Dir("files") + "/" + name;
        EXPECT_TRUE(doc->SaveAsType(path, CBrevisto4Doc::SAVE_MIDI_1, false)) << name;
        return path;
    }
    // A copy of a fixture, opened through the program's Open command.
    CBrevisto4Doc* OpenFixture(const std::string& fixture) {
        const std::string path = Dir("files") + "/song.mid";
        QFile::remove(QString::fromStdString(path));
        EXPECT_TRUE(
            QFile::copy(QString::fromStdString(bvtest::FixturePath(fixture)), QString::fromStdString(path)));
        bvtest::Responder().QueueFiles({path});
        EXPECT_TRUE(frame_->Commands().Execute(platform::ids::ID_FILE_OPEN));
        QCoreApplication::processEvents();
        for (platform::Document* d : app_->AllDocuments())
            if (d->GetPathName() == path)
                return dynamic_cast<CBrevisto4Doc*>(d);
        return nullptr;
    }

    // The command's item in the Play menu's "MIDI Views" menu, brought up to date as a shown menu is.
    QAction* MidiViewsItem(unsigned id) {
        QCoreApplication::processEvents();
        frame_->Commands().UpdateAction(id);
        for (QAction* top : frame_->menuBar()->actions())
            if (top->menu() && top->text() == "&Play")
                for (QAction* sub : top->menu()->actions())
                    if (sub->menu() && sub->text() == "MIDI &Views")
                        for (QAction* item : sub->menu()->actions())
                            if (item->data().toUInt() == id)
                                return item;
        return nullptr;
    }

    QTemporaryDir tmp_;
    std::unique_ptr<app::CBrevisto4App> app_;
    app::CMainFrame* frame_ = nullptr;
};

// The same program over the test timer library: playback and recording run, the clock moves when told.
class MidiViewPlayFixture : public MidiViewFixture {
protected:
    void SetUp() override {
        // The library is in place before the program loads it.
        fake_ = std::make_unique<bvtest::FakeTimerLibrary>();
        ASSERT_TRUE(fake_->IsAttached());
        MidiViewFixture::SetUp();
        GetMidiPlayback();
    }
    void TearDown() override {
        MidiViewFixture::TearDown();
        fake_.reset();
    }
    void Run(int32_t ticks) {
        fake_->Advance(ticks);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<bvtest::FakeTimerLibrary> fake_;
};

// Pitches of the notes of a row, in time order: a note tied across a bar line is one bar of boxes.
std::vector<int32_t> RowPitches(const CMidiViewBase& view, int32_t row) {
    std::vector<int32_t> pitches;
    for (const auto& box : view.Rows()[size_t(row)])
        for (const auto& note : box->notes)
            if (auto* n = dynamic_cast<CMidiNote*>(note->event); n && !note->prevTied)
                pitches.push_back(n->GetPitch());
    return pitches;
}

TEST_F(MidiViewFixture, AMidiFileOpensInItsOverviewWithItsTracksAndMeasures) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    ASSERT_EQ(overview->GetPart(), part);
    // A file's first track holds music too: every track is a row.
    EXPECT_TRUE(overview->IsTempoTrackShown());
    ASSERT_EQ(overview->GetRowCount(), 2);
    int32_t measures = 0;
    for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext())
        measures += s->GetMeasureCount();
    EXPECT_GE(measures, 2);
    for (int32_t row = 0; row < 2; ++row)
        EXPECT_EQ(int32_t(overview->Rows()[size_t(row)].size()), measures);
    EXPECT_EQ(RowPitches(*overview, 1), (std::vector<int32_t>{60, 64, 67, 72}));
    EXPECT_TRUE(RowPitches(*overview, 0).empty());
    // C5 crosses the bar line: its two boxes are linked as one bar.
    const CMidiRect* tail = overview->Rows()[1][1]->notes.front().get();
    ASSERT_NE(tail->prevTied, nullptr);
    EXPECT_EQ(tail->prevTied->nextTied, tail);
    // The band of pitches 60 to 72: 58 to 86, 256 units over 28 semitones.
    const CMidiOverView::PitchBand band = overview->PitchBands()[1];
    EXPECT_EQ(band.low, 58);
    EXPECT_EQ(band.high, 86);
    // The window shows the part, its title names it.
    EXPECT_TRUE(overview->isVisible());
}

TEST_F(MidiViewFixture, PitchBandsAndNoteBoxesFollowTheirBounds) {
    struct Case {
        int32_t lo, hi, low, high;
    } cases[] = {{60, 64, 58, 74}, {0, 0, -2, 14}, {0, 127, -2, 134}, {11, 12, -2, 26}};
    for (const Case& c : cases) {
        const auto band = CMidiOverView::FitPitchBand(c.lo, c.hi, CMidiOverView::kRowUnits);
        EXPECT_EQ(band.low, c.low) << c.lo << "-" << c.hi;
        EXPECT_EQ(band.high, c.high) << c.lo << "-" << c.hi;
    }
    // A span of 136 semitones gives under 2 units each: a note box grows to at least 6 units, and one at the
    // top edge is moved down into the row.
    CMidiOverView view;
    const auto wide = CMidiOverView::FitPitchBand(0, 127, CMidiOverView::kRowUnits);
    int32_t top = 0, bottom = 0;
    view.NoteRows(wide, 60, CMidiOverView::kRowUnits, top, bottom);
    EXPECT_GE(bottom - top, 2 * CMidiOverView::kMinHalfHeight);
    view.NoteRows(wide, 134, CMidiOverView::kRowUnits, top, bottom);
    EXPECT_EQ(top, 0);
    EXPECT_GE(bottom - top, 2 * CMidiOverView::kMinHalfHeight);
}

TEST_F(MidiViewFixture, ThePianoRollMovesLengthensAndDeletesNotesAsUndoSteps) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    CMidi* model = doc->GetMidi();
    CMidiPart* part = model->GetPart(0);
    ASSERT_NE(part, nullptr);
    const std::string before = SaveMidi(doc, "before.mid");

    auto* roll = dynamic_cast<CPianoRollView*>(doc->OpenMidiView(0, part, part->GetTrack(1)));
    ASSERT_NE(roll, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(roll->GetTrack(), part->GetTrack(1));
    ASSERT_EQ(RowPitches(*roll, 1), (std::vector<int32_t>{60, 64, 67, 72}));
    const int32_t beat = model->GetTicksPerQuarter();
    const int beatPixels = int(beat * roll->GetTimeScale());
    const int lanePixels = int(CPianoRollView::kUnitsPerSemitone * roll->GetRowScale());

    // C4 up a semitone and right a beat.
    const QPoint c4 = roll->PointOf(beat / 4, 60);
    QTest::mousePress(roll, Qt::LeftButton, {}, c4);
    QTest::mouseMove(roll, c4 + QPoint(beatPixels / 2, -lanePixels / 2));
    QTest::mouseRelease(roll, Qt::LeftButton, {}, c4 + QPoint(beatPixels, -lanePixels));
    // E4 a beat longer, dragged at its right end.
    const QPoint e4End = roll->PointOf(2 * beat - 1, 64);
    QTest::mousePress(roll, Qt::LeftButton, {}, e4End);
    QTest::mouseRelease(roll, Qt::LeftButton, {}, e4End + QPoint(beatPixels, 0));
    // G4 selected with a click and deleted with the Delete key.
    const QPoint g4 = roll->PointOf(2 * beat + beat / 4, 67);
    QTest::mouseClick(roll, Qt::LeftButton, {}, g4);
    QTest::keyClick(roll, Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->History().GetUndoCount(), 3);

    const std::string after = SaveMidi(doc, "after.mid");
    const std::string expected = "61 " + std::to_string(beat) + " " + std::to_string(beat) + " 90\n" + "64 " +
                                 std::to_string(beat) + " " + std::to_string(2 * beat) + " 91\n" + "72 " +
                                 std::to_string(3 * beat) + " " + std::to_string(2 * beat) + " 93\n";
    EXPECT_EQ(NotesWithMido(after), expected);
    // The overview followed every step.
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    std::vector<int32_t> shown = RowPitches(*overview, 1);
    std::sort(shown.begin(), shown.begin() + 2);
    EXPECT_EQ(shown, (std::vector<int32_t>{61, 64, 72}));

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO));
    const std::string undone = SaveMidi(doc, "undone.mid");
    EXPECT_EQ(ReadBytes(undone), ReadBytes(before));
    EXPECT_EQ(RowPitches(*roll, 1), (std::vector<int32_t>{60, 64, 67, 72}));
}

// A note moved in a piano roll of a file redraws the measures it touched in every view; the other boxes
// stay as they were.
TEST_F(MidiViewFixture, AMovedNoteRedrawsOnlyTheMeasuresItTouchedInEveryView) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    auto* roll = dynamic_cast<CPianoRollView*>(doc->OpenMidiView(0, part, part->GetTrack(1)));
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(roll, nullptr);
    QCoreApplication::processEvents();
    ASSERT_GE(overview->Rows()[1].size(), 2u);
    const CMidiMeasureRect* first = overview->Rows()[1][0].get();
    const CMidiMeasureRect* second = overview->Rows()[1][1].get();
    const CMidiMeasureRect* rollFirst = roll->Rows()[1][0].get();
    auto* note = dynamic_cast<CMidiNote*>(roll->Rows()[1].front()->notes.front()->event);
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->GetPitch(), 60);

    ASSERT_TRUE(roll->MoveNote(*note, 2, 0));
    EXPECT_EQ(RowPitches(*roll, 1), (std::vector<int32_t>{62, 64, 67, 72}));
    EXPECT_EQ(RowPitches(*overview, 1), (std::vector<int32_t>{62, 64, 67, 72}));
    EXPECT_EQ(overview->Rows()[1][0].get(), first);
    EXPECT_EQ(overview->Rows()[1][1].get(), second);
    EXPECT_EQ(roll->Rows()[1][0].get(), rollFirst);

    // Undo shows the note where it was.
    ASSERT_TRUE(frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO));
    EXPECT_EQ(RowPitches(*roll, 1), (std::vector<int32_t>{60, 64, 67, 72}));
    EXPECT_EQ(RowPitches(*overview, 1), (std::vector<int32_t>{60, 64, 67, 72}));
}

// The overview's track header selects the whole track, as the user clicks it.
void ClickRowHeader(CMidiOverView& view, int32_t row) {
    const auto& boxes = view.Rows()[size_t(row)];
    ASSERT_FALSE(boxes.empty());
    const int y = view.ModelToClient(0, (boxes.front()->top + boxes.front()->bottom) / 2).y();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(view.HeaderWidth() / 2, y));
}

std::string NewestUndoCaption(CBrevisto4Doc& doc) {
    std::vector<std::string> rows;
    doc.History().FillList(rows, platform::ids::ID_EDIT_UNDO);
    return rows.empty() ? std::string() : rows.front();
}

constexpr unsigned kCmdCopy = 57634;
constexpr unsigned kCmdPasteSpecial = 22457;
constexpr unsigned kCmdDeleteTrack = 22460;
constexpr unsigned kCmdVelocityDuration = 22465;

// The dialogs the commands ask through are installed for one test and taken away after it.
struct ScopedAskers {
    ~ScopedAskers() {
        CMidiOverView::SetPasteSpecialAsker({});
        CMidiOverView::SetVelocityDurationAsker({});
    }
};

TEST_F(MidiViewFixture, DeleteTrackTakesTheOneSelectedTrackAsOneUndoStep) {
    CBrevisto4Doc* doc = OpenFixture("midi/tempo_map.mid");
    ASSERT_NE(doc, nullptr);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    ASSERT_EQ(part->GetTrackCount(), 3);
    const std::string before = SaveMidi(doc, "before.mid");
    auto enabled = [&] { return frame_->Commands().Query(kCmdDeleteTrack).IsEnabled(); };

    EXPECT_FALSE(enabled()) << "no track selected";
    // The tempo track of a part without a score stays.
    ClickRowHeader(*overview, 0);
    EXPECT_FALSE(enabled());
    ClickRowHeader(*overview, 2);
    EXPECT_TRUE(enabled());
    part->GetTrack(1)->SelectAll(true);
    EXPECT_FALSE(enabled()) << "two tracks selected";
    ClickRowHeader(*overview, 2);
    ASSERT_TRUE(frame_->Commands().Execute(kCmdDeleteTrack));
    QCoreApplication::processEvents();

    EXPECT_EQ(part->GetTrackCount(), 2);
    EXPECT_EQ(overview->GetRowCount(), 2);
    EXPECT_EQ(doc->History().GetUndoCount(), 1);
    EXPECT_EQ(NewestUndoCaption(*doc), "Remove midi track");
    const std::string after = SaveMidi(doc, "after.mid");
    // The third track's one note (pitch 50) is gone, the second track's stay.
    EXPECT_EQ(NotesWithMido(after), "36 10 240 100\n48 3250 4000 50\n");

    EXPECT_TRUE(frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO));
    EXPECT_EQ(part->GetTrackCount(), 3);
    const std::string undone = SaveMidi(doc, "undone.mid");
    EXPECT_EQ(ReadBytes(undone), ReadBytes(before));
}

TEST_F(MidiViewFixture, PasteSpecialPastesWithTheChosenOptionsAndCancelChangesNothing) {
    ScopedAskers askers;
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    const std::string before = SaveMidi(doc, "before.mid");
    ClickRowHeader(*overview, 1);
    ASSERT_TRUE(frame_->Commands().Execute(kCmdCopy));

    bool answer = false;
    CMidiOverView::PasteSpecialChoice asked;
    CMidiOverView::SetPasteSpecialAsker([&](CMidiOverView&, CMidiOverView::PasteSpecialChoice& choice) {
        asked = choice;
        // Choice 0 adds tracks for the clipboard's tracks.
        choice.pasteChoice = 0;
        return answer;
    });
    doc->GetMidi()->SetCursorTick(-1);
    EXPECT_TRUE(frame_->Commands().Execute(kCmdPasteSpecial));
    // No cursor: the paste goes to tick 0.
    EXPECT_EQ(asked.position, 0);
    EXPECT_NE(asked.track, nullptr);
    EXPECT_EQ(doc->History().GetUndoCount(), 0);
    EXPECT_EQ(part->GetTrackCount(), 2);

    answer = true;
    EXPECT_TRUE(frame_->Commands().Execute(kCmdPasteSpecial));
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->History().GetUndoCount(), 1);
    EXPECT_EQ(NewestUndoCaption(*doc), "Paste");
    EXPECT_EQ(part->GetTrackCount(), 3);
    EXPECT_EQ(overview->GetRowCount(), 3);
    EXPECT_EQ(RowPitches(*overview, 2), (std::vector<int32_t>{60, 64, 67, 72}));

    EXPECT_TRUE(frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO));
    const std::string undone = SaveMidi(doc, "undone.mid");
    EXPECT_EQ(ReadBytes(undone), ReadBytes(before));
}

TEST_F(MidiViewFixture, TheVelocityAndDurationChangeScalesTheSelectedNotes) {
    ScopedAskers askers;
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    const std::string before = SaveMidi(doc, "before.mid");
    EXPECT_FALSE(frame_->Commands().Query(kCmdVelocityDuration).IsEnabled()) << "nothing selected";
    ClickRowHeader(*overview, 1);

    CMidiOverView::VelocityDurationChoice answer;
    CMidiOverView::SetVelocityDurationAsker(
        [&](CMidiOverView&, CMidiOverView::VelocityDurationChoice& choice) {
            choice = answer;
            return true;
        });
    // Both at 100: no step.
    EXPECT_TRUE(frame_->Commands().Execute(kCmdVelocityDuration));
    EXPECT_EQ(doc->History().GetUndoCount(), 0);

    // The first percentage scales the lengths, the second the velocities (90 91 92 93, rounded half up).
    answer.firstPercent = 50;
    answer.secondPercent = 110;
    EXPECT_TRUE(frame_->Commands().Execute(kCmdVelocityDuration));
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->History().GetUndoCount(), 1);
    EXPECT_EQ(NewestUndoCaption(*doc), "Change velocities/durations");
    const std::string after = SaveMidi(doc, "after.mid");
    EXPECT_EQ(NotesWithMido(after), "60 0 60 99\n64 120 60 100\n67 240 60 101\n72 360 120 102\n");

    EXPECT_TRUE(frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO));
    const std::string undone = SaveMidi(doc, "undone.mid");
    EXPECT_EQ(ReadBytes(undone), ReadBytes(before));
}

TEST_F(MidiViewFixture, DraggedBordersResizeTheRulerTheHeaderARowAndTheTimeScale) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    QCoreApplication::processEvents();
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(overview, Qt::LeftButton, {}, from);
        QTest::mouseMove(overview, to);
        QTest::mouseRelease(overview, Qt::LeftButton, {}, to);
    };
    // The ruler's lower edge, caught a pixel above it.
    const int H = overview->HeaderWidth();
    const int R = overview->RulerHeight();
    drag({H + 200, R - 1}, {H + 200, R + 9});
    EXPECT_EQ(overview->RulerHeight(), R + 10);
    const int R2 = overview->RulerHeight();
    // The header's right edge, a pixel after it.
    drag({H + 1, R2 + 30}, {H + 21, R2 + 30});
    EXPECT_EQ(overview->HeaderWidth(), H + 20);
    const int H2 = overview->HeaderWidth();
    // The first row's lower edge in the header: the row grows by the dragged units.
    const double rowScale = overview->GetRowScale();
    const int rowEdge = R2 + int(CMidiOverView::kRowUnits * rowScale);
    drag({H2 / 2, rowEdge}, {H2 / 2, rowEdge + 32});
    const double added = std::trunc(32 / rowScale);
    EXPECT_DOUBLE_EQ(overview->GetRowScale(),
                     rowScale * (added + CMidiOverView::kRowUnits) / CMidiOverView::kRowUnits);
    // The first measure's right edge in the ruler: that measure's end lands where it was dropped.
    const double timeScale = overview->GetTimeScale();
    const int32_t end = doc->GetMidi()->GetPart(0)->GetFirstSystem()->GetEndTick();
    const int measureEdge = H2 + int(end * timeScale);
    drag({measureEdge, R2 / 2}, {measureEdge + 60, R2 / 2});
    EXPECT_DOUBLE_EQ(overview->GetTimeScale(), double(60 + int(end * timeScale)) / end);
}

TEST_F(MidiViewFixture, ARecordingArmedInAPianoRollSnapsToItsGridAndLightsRecord) {
    ASSERT_TRUE(frame_->Commands().Execute(app::ID_MIDI_INPUT));
    QCoreApplication::processEvents();
    CBrevisto4Doc* doc = nullptr;
    for (platform::Document* d : app_->AllDocuments())
        if (auto* armed = dynamic_cast<CBrevisto4Doc*>(d); armed && armed->IsRecordingArmed())
            doc = armed;
    ASSERT_NE(doc, nullptr);
    CMidi* model = doc->GetMidi();
    ASSERT_NE(model, nullptr);
    // The console's Record button reads this.
    EXPECT_TRUE(model->HasRecordTargetView());
    const int32_t quarter = model->GetTicksPerQuarter();
    // The grid chosen in the target view: a sixteenth, then a quarter.
    ASSERT_TRUE(frame_->Commands().Execute(22407));
    EXPECT_EQ(doc->RecordingSnapStep(), quarter / 4);
    ASSERT_TRUE(frame_->Commands().Execute(22406));
    EXPECT_EQ(doc->RecordingSnapStep(), quarter);
}

TEST_F(MidiViewFixture, TheZoomToolZoomsInWithALeftClickOutWithARightClickAndOnlyInTimeInTheRuler) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    QCoreApplication::processEvents();
    const uint32_t mode = CPaletteSet::Get().GetEditMode();
    CPaletteSet::Get().SetEditMode(editmode::kZoom, editmode::kZoom);
    const double x = overview->GetTimeScale();
    const double y = overview->GetRowScale();
    const QPoint data(overview->HeaderWidth() + 40, overview->RulerHeight() + 20);
    QTest::mouseClick(overview, Qt::LeftButton, {}, data);
    EXPECT_DOUBLE_EQ(overview->GetTimeScale(), x * 1.5);
    EXPECT_DOUBLE_EQ(overview->GetRowScale(), y * 1.5);
    QTest::mouseClick(overview, Qt::RightButton, {}, data);
    EXPECT_DOUBLE_EQ(overview->GetTimeScale(), x);
    EXPECT_DOUBLE_EQ(overview->GetRowScale(), y);
    QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(data.x(), overview->RulerHeight() / 2));
    EXPECT_DOUBLE_EQ(overview->GetTimeScale(), x * 1.5);
    EXPECT_DOUBLE_EQ(overview->GetRowScale(), y);
    // A header click zooms the rows only and selects no track.
    QTest::mouseClick(overview, Qt::LeftButton, {}, QPoint(overview->HeaderWidth() / 2, data.y()));
    EXPECT_DOUBLE_EQ(overview->GetRowScale(), y * 1.5);
    EXPECT_FALSE(doc->GetMidi()->GetPart(0)->GetTrack(0)->IsSelected());
    CPaletteSet::Get().SetEditMode(~0u, mode);
}

TEST_F(MidiViewFixture, SoundingNotesLightUpInEveryMidiView) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    auto* roll = dynamic_cast<CPianoRollView*>(doc->OpenMidiView(0, part, part->GetTrack(1)));
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(roll, nullptr);
    CMidiTrackEvent* note = roll->Rows()[1].front()->notes.front()->event;
    CMidiIteratorPos position;
    position.SetEvent(note, 1);
    auto lit = [&](const CMidiViewBase& view) {
        auto* box = dynamic_cast<CMidiRect*>(note->FindViewBox(&view));
        return box ? box->highlightCount : -1;
    };
    {
        CPlayHighlight on(position, true);
        doc->UpdateViewsWithHint(on.hintKind, &on);
    }
    EXPECT_EQ(lit(*roll), 1);
    EXPECT_EQ(lit(*overview), 1);
    {
        CPlayHighlight off(position, false);
        doc->UpdateViewsWithHint(off.hintKind, &off);
        doc->UpdateViewsWithHint(off.hintKind, &off);
    }
    // Never below 0.
    EXPECT_EQ(lit(*roll), 0);
    EXPECT_EQ(lit(*overview), 0);
}

} // namespace

namespace {

// "Convert MIDI to ZAZ..." asks "MIDI To ZAZ" first: Cancel makes nothing, OK a new score of the file's
// notes.
TEST_F(MidiViewFixture, ConvertMidiToZazAsksFirstAndMakesAScoreOnlyOnOk) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    auto scores = [&] {
        int count = 0;
        for (platform::Document* d : app_->AllDocuments())
            if (auto* s = dynamic_cast<CBrevisto4Doc*>(d); s && s != doc && s->HasScore())
                ++count;
        return count;
    };
    int asked = 0;
    {
        bvtest::ScriptedDialogs cancel([&](CScoreDialog& dialog) {
            asked += dynamic_cast<CMidi2ScoreDialog*>(&dialog) != nullptr;
            return int(platform::IDCANCEL);
        });
        doc->OnConvertMidiToZaz();
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(scores(), 0);
    {
        bvtest::ScriptedDialogs ok([](CScoreDialog& dialog) { return dialog.PressOK(); });
        doc->OnConvertMidiToZaz();
    }
    EXPECT_EQ(scores(), 1);
}

// A MIDI file opened from the start page's "MIDI to ZAZ" asks its conversion once it is open; the next file
// opens without asking.
TEST_F(MidiViewFixture, AFileOpenedToBeConvertedAsksItsConversionOnce) {
    int asked = 0;
    bvtest::ScriptedDialogs cancel([&](CScoreDialog& dialog) {
        asked += dynamic_cast<CMidi2ScoreDialog*>(&dialog) != nullptr;
        return int(platform::IDCANCEL);
    });
    app::SetRequestFlags(app::GetRequestFlags() | app::REQ_CONVERT_OPENED_MIDI);
    ASSERT_NE(OpenFixture("midi/four_notes.mid"), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(app::GetRequestFlags() & app::REQ_CONVERT_OPENED_MIDI, 0u);
    ASSERT_NE(OpenFixture("midi/tempo_map.mid"), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
}

} // namespace

namespace {

// A double click in the ruler asks the column's signature, key and tempo; one in the corner the file's
// settings. Each OK is one undo step, undone to the bytes before; Cancel changes nothing.
TEST_F(MidiViewFixture, DoubleClicksInTheRulerAndTheCornerChangeTheColumnAndTheFileAsOneStepEach) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    QCoreApplication::processEvents();
    CMidi* model = doc->GetMidi();
    CMidiSystem* first = model->GetPart(0)->GetFirstSystem();
    ASSERT_NE(first, nullptr);
    const std::string before = SaveMidi(doc, "before.mid");
    const QPoint ruler(overview->ModelToClient(first->GetMeasureLengthTicks() / 2, 0).x(),
                       overview->RulerHeight() / 2);
    const QPoint corner(overview->HeaderWidth() / 2, overview->RulerHeight() / 2);
    using S = CMidiSignatureDialog;
    auto combo = [](CScoreDialog& dialog, int id) { return static_cast<QComboBox*>(dialog.GetDlgItem(id)); };

    int asked = 0;
    {
        bvtest::ScriptedDialogs cancel([&](CScoreDialog& dialog) {
            asked += dynamic_cast<CMidiSystemDialog*>(&dialog) != nullptr;
            return int(platform::IDCANCEL);
        });
        QTest::mouseDClick(overview, Qt::LeftButton, {}, ruler);
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(doc->History().GetUndoCount(), 0);

    {
        bvtest::ScriptedDialogs ok([&](CScoreDialog& dialog) {
            if (!dynamic_cast<CMidiSystemDialog*>(&dialog))
                return int(platform::IDCANCEL);
            combo(dialog, S::IDC_NUMERATOR)->setCurrentIndex(2);
            combo(dialog, S::IDC_KEY)->setCurrentIndex(S::kKeyCentre + 2);
            dialog.SetDlgItemText(S::IDC_TEMPO, "90");
            return dialog.PressOK();
        });
        QTest::mouseDClick(overview, Qt::LeftButton, {}, ruler);
    }
    first = model->GetPart(0)->GetFirstSystem();
    EXPECT_EQ(first->GetNumerator(), 3);
    EXPECT_EQ(first->GetDenominator(), 4);
    ASSERT_NE(model->GetInitialTempo(), nullptr);
    EXPECT_EQ(model->GetInitialTempo()->GetBpm(), 90);
    EXPECT_EQ(doc->History().GetUndoCount(), 1);
    EXPECT_EQ(NewestUndoCaption(*doc), "Change key signature");
    // The views show the new measures.
    EXPECT_EQ(overview->Rows()[1].front()->right - overview->Rows()[1].front()->left,
              first->GetMeasureLengthTicks());

    {
        bvtest::ScriptedDialogs ok([&](CScoreDialog& dialog) {
            if (!dynamic_cast<CMidiFileDialog*>(&dialog))
                return int(platform::IDCANCEL);
            // The file's values as they stand now.
            EXPECT_EQ(combo(dialog, S::IDC_NUMERATOR)->currentIndex(), 2);
            EXPECT_EQ(dialog.GetDlgItemText(S::IDC_TEMPO), "90");
            combo(dialog, S::IDC_NUMERATOR)->setCurrentIndex(1);
            return dialog.PressOK();
        });
        QTest::mouseDClick(overview, Qt::LeftButton, {}, corner);
    }
    first = model->GetPart(0)->GetFirstSystem();
    EXPECT_EQ(first->GetNumerator(), 2);
    EXPECT_EQ(doc->History().GetUndoCount(), 2);
    EXPECT_EQ(NewestUndoCaption(*doc), "Change file settings");

    ASSERT_TRUE(frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO));
    ASSERT_TRUE(frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO));
    const std::string undone = SaveMidi(doc, "undone.mid");
    EXPECT_EQ(ReadBytes(undone), ReadBytes(before));
}

// A right click on a row's header opens the track's dialog: a new name is one undo step.
TEST_F(MidiViewFixture, ARightClickOnARowHeaderRenamesTheTrackThroughItsDialog) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    QCoreApplication::processEvents();
    CMidiTrack* track = doc->GetMidi()->GetPart(0)->GetTrack(1);
    const auto& boxes = overview->Rows()[1];
    ASSERT_FALSE(boxes.empty());
    const int y = overview->ModelToClient(0, (boxes.front()->top + boxes.front()->bottom) / 2).y();
    CMidiTrack* asked = nullptr;
    {
        bvtest::ScriptedDialogs rename([&](CScoreDialog& dialog) {
            auto* trackDialog = dynamic_cast<CMidiTrackDialog*>(&dialog);
            if (!trackDialog)
                return int(platform::IDCANCEL);
            asked = trackDialog->Track();
            dialog.SetDlgItemText(CMidiTrackDialog::IDC_NAME, "Tune");
            return dialog.PressOK();
        });
        QTest::mouseClick(overview, Qt::RightButton, {}, QPoint(overview->HeaderWidth() / 2, y));
    }
    EXPECT_EQ(asked, track);
    EXPECT_EQ(track->GetName(), "Tune");
    EXPECT_EQ(doc->History().GetUndoCount(), 1);
}

constexpr unsigned kCmdSameTimeRange = 22400;
constexpr unsigned kCmdSelectByRange = 22458;
constexpr unsigned kCmdShuttle = 32924;

// "Select by time range and tracks" selects through its dialog; with all views on one time range a
// scrolled view takes the others along.
TEST_F(MidiViewFixture, SelectByRangeAsksItsDialogAndOneTimeRangeScrollsTheOtherViews) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    QCoreApplication::processEvents();
    ASSERT_FALSE(part->HasSelection());
    int asked = 0;
    {
        bvtest::ScriptedDialogs ok([&](CScoreDialog& dialog) {
            asked += dynamic_cast<CMidiSelectionDialog*>(&dialog) != nullptr;
            dialog.CheckDlgButton(CMidiSelectionDialog::IDC_WHOLE_RANGE, 1);
            dialog.CheckDlgButton(CMidiSelectionDialog::IDC_ALL_TRACKS, 1);
            return dialog.PressOK();
        });
        overview->setFocus();
        QAction* item = MidiViewsItem(kCmdSelectByRange);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "Select by time range and tracks");
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
    }
    EXPECT_EQ(asked, 1);
    // The whole range of every track.
    EXPECT_TRUE(part->HasSelection());

    auto* roll = dynamic_cast<CPianoRollView*>(doc->OpenMidiView(0, part, part->GetTrack(1)));
    ASSERT_NE(roll, nullptr);
    QCoreApplication::processEvents();
    // Both wide enough to scroll: the file is 600 ticks long, the windows over a thousand pixels wide.
    roll->SetScales(4.0, roll->GetRowScale());
    overview->SetScales(8.0, overview->GetRowScale());
    QAction* sameRange = MidiViewsItem(kCmdSameTimeRange);
    ASSERT_NE(sameRange, nullptr);
    EXPECT_FALSE(sameRange->isChecked());
    sameRange->trigger();
    EXPECT_TRUE(MidiViewsItem(kCmdSameTimeRange)->isChecked());
    ASSERT_TRUE(roll->OnScrollBy(400, 0, true));
    const int32_t tick = roll->ClientToModel(QPoint(roll->HeaderWidth(), roll->RulerHeight())).x();
    EXPECT_GT(tick, 0);
    EXPECT_EQ(overview->GetScrollPosition().x, int(tick * overview->GetTimeScale()));
    // Switched off, the views scroll alone.
    ASSERT_TRUE(roll->OnCmdMsg(kCmdSameTimeRange, nullptr));
    const int x = overview->GetScrollPosition().x;
    ASSERT_TRUE(roll->OnScrollBy(-200, 0, true));
    EXPECT_EQ(overview->GetScrollPosition().x, x);
}

// The shuttle: a press in the view plays from the view, the release stops where the drag left it.
TEST_F(MidiViewPlayFixture, TheShuttlePlaysFromThePressAndStopsOnTheRelease) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    ASSERT_NE(overview, nullptr);
    QCoreApplication::processEvents();
    CMidi* model = doc->GetMidi();
    QAction* shuttle = MidiViewsItem(kCmdShuttle);
    ASSERT_NE(shuttle, nullptr);
    EXPECT_EQ(shuttle->text(), "Turn on/off shuttle");
    EXPECT_EQ(shuttle->toolTip(), "Toggle shuttle");
    shuttle->trigger();
    EXPECT_TRUE(CMidiViewBase::IsShuttleMode());
    EXPECT_TRUE(MidiViewsItem(kCmdShuttle)->isChecked());
    const QPoint data(overview->HeaderWidth() + 40, overview->RulerHeight() + 20);
    QTest::mousePress(overview, Qt::LeftButton, {}, data);
    EXPECT_TRUE(model->IsPlayingStartedFromView());
    QTest::mouseRelease(overview, Qt::LeftButton, {}, data);
    EXPECT_FALSE(model->IsPlaying());
    // No selection or cursor came from the press.
    EXPECT_FALSE(model->GetPart(0)->HasSelection());
    ASSERT_TRUE(overview->OnCmdMsg(kCmdShuttle, nullptr));
    EXPECT_FALSE(CMidiViewBase::IsShuttleMode());
    EXPECT_EQ(overview->PlayCursorTick(), -1);
}

// Played from a MIDI view, each note lights up in every MIDI view while the clock is inside it.
TEST_F(MidiViewPlayFixture, PlaybackFromAMidiViewLightsEachNoteInEveryViewWhileItSounds) {
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    CMidi* model = doc->GetMidi();
    CMidiPart* part = model->GetPart(0);
    auto* overview = dynamic_cast<CMidiOverView*>(doc->FirstView());
    auto* roll = dynamic_cast<CPianoRollView*>(doc->OpenMidiView(0, part, part->GetTrack(1)));
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(roll, nullptr);
    QCoreApplication::processEvents();
    // The notes start a quarter (120 ticks) apart and each lasts until the next begins.
    std::vector<CMidiTrackEvent*> notes;
    for (const auto& box : overview->Rows()[1])
        for (const auto& note : box->notes)
            if (!note->prevTied)
                notes.push_back(note->event);
    ASSERT_EQ(notes.size(), 4u);
    auto lit = [](const CMidiViewBase& view, CMidiTrackEvent* note) {
        auto* box = dynamic_cast<CMidiRect*>(note->FindViewBox(&view));
        return box ? box->highlightCount : -1;
    };
    ASSERT_TRUE(frame_->Commands().Execute(CBrevisto4Doc::ID_PLAY_PAUSE));
    ASSERT_TRUE(model->IsPlaying());
    for (size_t i = 0; i < notes.size(); ++i) {
        Run(i == 0 ? 0 : 120);
        for (size_t k = 0; k < notes.size(); ++k) {
            EXPECT_EQ(lit(*overview, notes[k]), k == i ? 1 : 0) << "overview, note " << k << " at step " << i;
            EXPECT_EQ(lit(*roll, notes[k]), k == i ? 1 : 0) << "piano roll, note " << k << " at step " << i;
        }
    }
    ASSERT_TRUE(frame_->Commands().Execute(CBrevisto4Doc::ID_PLAY_STOP));
    QCoreApplication::processEvents();
    for (CMidiTrackEvent* note : notes) {
        EXPECT_EQ(lit(*overview, note), 0);
        EXPECT_EQ(lit(*roll, note), 0);
    }
}

// Step Time Recording arms a piano roll of the track the record-target dialog names; Play records into
// that track in step time, and Stop disarms.
TEST_F(MidiViewPlayFixture, StepTimeRecordingArmsAPianoRollOfTheChosenTrackAndRecordsIntoIt) {
    // One input device chosen, so that recording is possible.
    GetMidiPortManager()->ApplyPortChoice(1, 2);
    struct Ports {
        ~Ports() { GetMidiPortManager()->ApplyPortChoice(1, 0); }
    } ports;
    CBrevisto4Doc* doc = OpenFixture("midi/four_notes.mid");
    ASSERT_NE(doc, nullptr);
    CMidi* model = doc->GetMidi();
    CMidiTrack* track = model->GetPart(0)->GetTrack(1);
    ASSERT_NE(track, nullptr);
    auto command = [&](unsigned id) {
        platform::CmdUI ui(id);
        doc->OnCmdMsg(id, &ui);
        return ui;
    };
    ASSERT_TRUE(command(CBrevisto4Doc::ID_STEP_TIME_RECORDING).IsEnabled());
    // The drum kit is for a file without a score.
    EXPECT_TRUE(command(CBrevisto4Doc::ID_RECORD_DRUM_KIT).IsEnabled());

    // Cancel arms nothing.
    {
        bvtest::ScriptedDialogs cancel([](CScoreDialog&) { return int(platform::IDCANCEL); });
        doc->OnCmdMsg(CBrevisto4Doc::ID_STEP_TIME_RECORDING, nullptr);
    }
    EXPECT_FALSE(doc->IsRecordingArmed());
    EXPECT_EQ(command(CBrevisto4Doc::ID_STEP_TIME_RECORDING).Check().value_or(0), 0);

    int asked = 0;
    {
        bvtest::ScriptedDialogs ok([&](CScoreDialog& dialog) {
            auto* target = dynamic_cast<CMidiNewTrackDialog*>(&dialog);
            if (!target)
                return int(platform::IDCANCEL);
            ++asked;
            EXPECT_TRUE(target->recording);
            target->target = track;
            return dialog.PressOK();
        });
        doc->OnCmdMsg(CBrevisto4Doc::ID_STEP_TIME_RECORDING, nullptr);
    }
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(doc->IsRecordingArmed());
    EXPECT_EQ(command(CBrevisto4Doc::ID_STEP_TIME_RECORDING).Check().value_or(0), 1);
    CPianoRollView* roll = nullptr;
    for (platform::DocView* view : doc->Views())
        if (auto* r = dynamic_cast<CPianoRollView*>(view))
            roll = r;
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->GetTrack(), track);

    doc->OnPlayPause();
    ASSERT_TRUE(model->IsRecording());
    auto* controller = dynamic_cast<CPlaybackController*>(model->FindPlayController());
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->GetRecorder(), nullptr);
    EXPECT_EQ(controller->GetRecorder()->GetTargets(), std::vector<CMidiTrack*>{track});
    EXPECT_EQ(controller->GetRecorder()->GetMode(), 2u);
    doc->OnStop();
    EXPECT_FALSE(model->IsRecording());
    EXPECT_FALSE(doc->IsRecordingArmed());
}

} // namespace
