// The overview's clipboard commands on a score's part in the running program: the score follows the cut or
// pasted notes inside the command's one undo step, and undo gives back both the score's and the MIDI file.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "midi/Midi.h"
#include "midi/MidiClipboard.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midiviews/ui/MidiOverView.h"
#include "midiviews/ui/PianoRollView.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/ui/DocTemplate.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "tests/app/ProgramHarness.h"
#include "tests/playback/MelodyWindow.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "undo/OperationHistory.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>

namespace {

using namespace midifix;

constexpr unsigned kCmdCopy = 57634;
constexpr unsigned kCmdCut = 57635;
constexpr unsigned kCmdPaste = 57637;
// Snap to half notes (240 ticks).
constexpr unsigned kCmdSnapHalf = 22403;
// The overview's view kind.
constexpr int kOverview = 2;
constexpr int kSystems = 3;
// Enough measures for several pages.
constexpr int kManyPagesOfSystems = 200;
// Four quarters of 120 ticks.
constexpr int32_t kMeasureTicks = 4 * CMidi::kDefaultTicksPerQuarter;

struct Files {
    std::vector<uint8_t> score, midi;
    bool operator==(const Files&) const = default;
};

Files FilesOf(app::CBrevisto4Doc& doc) {
    CZazWriter zaz;
    doc.GetScore()->WriteZAZ(zaz, false);
    doc.GetMidi()->FlushScoreChanges();
    CMidiFileWriter writer(*doc.GetMidi());
    EXPECT_TRUE(writer.Build(0));
    return {zaz.Bytes(), std::vector<uint8_t>(writer.GetData(), writer.GetData() + writer.GetSize())};
}

// One undo gives back the score's and the MIDI model's files as they were; the document is left unmodified
// so that closing it asks nothing.
void ExpectUndoGivesBack(app::CBrevisto4Doc& doc, const Files& was) {
    ASSERT_TRUE(doc.History().Undo());
    const Files undone = FilesOf(doc);
    EXPECT_EQ(undone.score, was.score) << "score";
    EXPECT_EQ(undone.midi, was.midi) << "midi";
    doc.SetModifiedFlag(false);
}

// The notes of the first staff's track: (absolute tick, pitch), and whether each stands for a notehead.
struct Played {
    std::vector<std::pair<int32_t, int32_t>> notes;
    bool allLinked = true;
};
Played PlayedBy(CMidiTrack* track) {
    Played played;
    for (int32_t m = 0; m < track->GetMeasureCount(); ++m)
        for (const auto& e : track->GetMeasureAt(m)->GetEvents())
            if (auto* note = dynamic_cast<CMidiNote*>(e.get()); note && note->GetStatus() == kStatusNoteOn) {
                played.notes.emplace_back(note->GetAbsoluteTime(), note->GetPitch());
                played.allLinked &= note->GetScoreObject() != nullptr;
            }
    return played;
}

class OverViewScore : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp_.path().toStdString() + "/data"));
        bvtest::Responder().Clear();
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
        frame_->resize(1000, 700);
        frame_->show();
    }
    void TearDown() override { bvtest::StopProgram(app_); }

    // Four quarters and a whole note, opened as the program opens a file, with the part's overview.
    app::CBrevisto4Doc* OpenScore(int systems = kSystems) {
        app::CBrevisto4Doc* doc = OpenMelody(*app_, tmp_, systems);
        if (doc)
            overview_ = dynamic_cast<CMidiOverView*>(
                doc->OpenMidiView(kOverview, doc->GetMidi()->GetPart(0), nullptr));
        QCoreApplication::processEvents();
        return doc;
    }
    // The piano roll of the first staff's track, opened as the program opens it.
    static CPianoRollView* OpenPianoRoll(app::CBrevisto4Doc& doc) {
        CMidiPart* part = doc.GetMidi()->GetPart(0);
        auto* roll = dynamic_cast<CPianoRollView*>(doc.OpenMidiView(0, part, part->GetTrack(1)));
        QCoreApplication::processEvents();
        return roll;
    }
    // The first note of the track, over all its measures, that `match` picks.
    template <class Match> static CMidiNote* FindNote(const CMidiTrack& track, Match match) {
        for (int32_t m = 0; m < track.GetMeasureCount(); ++m)
            for (const auto& e : track.GetMeasureAt(m)->GetEvents())
                if (e->GetStatus() == kStatusNoteOn && match(*static_cast<CMidiNote*>(e.get())))
                    return static_cast<CMidiNote*>(e.get());
        return nullptr;
    }
    static CMidiNote* NoteAtTick(const CMidiTrack& track, int32_t tick) {
        return FindNote(track, [tick](const CMidiNote& n) { return n.GetAbsoluteTime() == tick; });
    }
    // Selects the notes of the first staff's track from one tick to another.
    void Select(app::CBrevisto4Doc& doc, int32_t from, int32_t to) {
        CMidiPart* part = doc.GetMidi()->GetPart(0);
        part->DeselectAll(true);
        part->GetTrack(1)->SelectRange(from, to, -1);
    }

    QTemporaryDir tmp_;
    std::unique_ptr<app::CBrevisto4App> app_;
    app::CMainFrame* frame_ = nullptr;
    CMidiOverView* overview_ = nullptr;
};

TEST_F(OverViewScore, CutNotesLeaveTheScoreInTheCommandsOneStep) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(overview_, nullptr);
    const Files before = FilesOf(*doc);
    const auto steps = doc->History().GetUndoCount();
    // The second quarter (D4) only.
    Select(*doc, 120, 120);
    ASSERT_TRUE(overview_->OnCmdMsg(kCmdCut, nullptr));
    QCoreApplication::processEvents();

    const Played after = PlayedBy(doc->GetMidi()->GetPart(0)->GetTrack(1));
    EXPECT_EQ(after.notes,
              (std::vector<std::pair<int32_t, int32_t>>{{0, 60}, {240, 64}, {360, 65}, {480, 67}}));
    EXPECT_TRUE(after.allLinked) << "the score plays what is left";
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);
    EXPECT_NE(FilesOf(*doc).score, before.score);

    ExpectUndoGivesBack(*doc, before);
}

// The notes a cut leaves in its measure are written again; their noteheads keep the velocity the MIDI side
// gave them before, and undo gives back both files.
TEST_F(OverViewScore, NotesWrittenAgainKeepTheirVelocity) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(overview_, nullptr);
    const Files before = FilesOf(*doc);
    CMidiTrack* track = doc->GetMidi()->GetPart(0)->GetTrack(1);
    auto noteAt = [&](int32_t tick) { return NoteAtTick(*track, tick); };
    // The third quarter (E4) louder, as the event grid makes it.
    ASSERT_NE(noteAt(240), nullptr);
    noteAt(240)->ChangePitchAndVelocity(*doc->GetUndoRecorder(), noteAt(240)->GetPitch(), 111);
    doc->GetMidi()->FlushScoreChanges();
    ASSERT_EQ(noteAt(240)->GetVelocity(), 111);
    const Files louder = FilesOf(*doc);

    Select(*doc, 120, 120);
    ASSERT_TRUE(overview_->OnCmdMsg(kCmdCut, nullptr));
    QCoreApplication::processEvents();
    doc->GetMidi()->FlushScoreChanges();
    CMidiNote* kept = noteAt(240);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetVelocity(), 111);
    auto* head = dynamic_cast<CNoteChunk*>(kept->GetScoreObject());
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetVelocity(), 111);

    ASSERT_TRUE(doc->History().Undo());
    EXPECT_EQ(FilesOf(*doc), louder);
    ExpectUndoGivesBack(*doc, before);
}

// A paste past the part's last column appends one; undo takes it away and puts every track's end of track
// back at the end of the column that is last again.
TEST_F(OverViewScore, PastedNotesJoinTheScoreInTheCommandsOneStep) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(overview_, nullptr);
    // The first measure's four quarters, pasted at the third measure's start.
    Select(*doc, 0, kMeasureTicks - 1);
    ASSERT_TRUE(overview_->OnCmdMsg(kCmdCopy, nullptr));
    doc->GetMidi()->GetPart(0)->DeselectAll(true);
    doc->GetMidi()->SetCursorTick(2 * kMeasureTicks);
    const Files before = FilesOf(*doc);
    const auto steps = doc->History().GetUndoCount();
    ASSERT_TRUE(overview_->OnCmdMsg(kCmdPaste, nullptr));
    QCoreApplication::processEvents();

    const Played after = PlayedBy(doc->GetMidi()->GetPart(0)->GetTrack(1));
    std::vector<int32_t> third;
    for (const auto& [tick, pitch] : after.notes)
        if (tick >= 2 * kMeasureTicks)
            third.push_back(pitch);
    EXPECT_EQ(third, (std::vector<int32_t>{60, 62, 64, 65}));
    EXPECT_TRUE(after.allLinked) << "the pasted notes stand for noteheads";
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);

    ExpectUndoGivesBack(*doc, before);
}

// The first stem of each main event of the first staff's measure in a system, in order.
std::vector<CStemChunk*> StemsOf(app::CBrevisto4Doc& doc, int system) {
    std::vector<CStemChunk*> stems;
    CMeasure* measure = doc.GetScore()->GetPart(0)->GetSystemManager()->GetSystem(system)->GetMeasure(0);
    for (const auto& chunk : measure->Chunks())
        if (chunk->GetTag() == kTagVerticalEvent)
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                if (auto* d = static_cast<CVerticalEventChunk*>(chunk.get())->GetVoiceChunk(slot);
                    d && d->GetTag() == kTagStem) {
                    stems.push_back(static_cast<CStemChunk*>(d));
                    break;
                }
    return stems;
}

// Snapping linked notes to a coarser grid moves them on the MIDI side; their measures are written into the
// score again in the command's one step, and undo gives back both files.
TEST_F(OverViewScore, SnappedNotesMoveInTheScoreInTheCommandsOneStep) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(overview_, nullptr);
    const Files before = FilesOf(*doc);
    const auto steps = doc->History().GetUndoCount();
    // The four quarters go to half notes on the half-note grid: a half exactly between grid points goes down.
    Select(*doc, 0, kMeasureTicks - 1);
    ASSERT_TRUE(overview_->OnCmdMsg(kCmdSnapHalf, nullptr));
    QCoreApplication::processEvents();

    const Played after = PlayedBy(doc->GetMidi()->GetPart(0)->GetTrack(1));
    auto notes = after.notes;
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes,
              (std::vector<std::pair<int32_t, int32_t>>{{0, 60}, {0, 62}, {240, 64}, {240, 65}, {480, 67}}));
    EXPECT_TRUE(after.allLinked) << "the score plays the snapped notes";
    const std::vector<CStemChunk*> stems = StemsOf(*doc, 0);
    ASSERT_EQ(stems.size(), 2u) << "two chords";
    EXPECT_EQ(stems[0]->GetNoteHeadCount(), 2);
    EXPECT_EQ(stems[0]->GetNoteValue(), kNoteValueHalf);
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);

    ExpectUndoGivesBack(*doc, before);
}

// A measure written again keeps what its old events held at the times that still have an event: the accent
// of the first quarter and the staccato, fermata and stem length of the third go to the chords that stand
// at their times; the marks of the second quarter, whose time is gone, go with it.
TEST_F(OverViewScore, RewrittenMeasuresKeepTheMarksOfTheEventsAtTheirTimes) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(overview_, nullptr);
    COperationRecorder& recorder = *doc->GetUndoRecorder();
    std::vector<CStemChunk*> old = StemsOf(*doc, 0);
    ASSERT_EQ(old.size(), 4u);
    CArticulationRecord accent, staccato, tenuto;
    accent.Set(CArticulationRecord::kAccent, 1);
    staccato.Set(CArticulationRecord::kStaccato, 1);
    tenuto.Set(CArticulationRecord::kTenuto, 1);
    const int32_t longer = old[2]->GetStemLength() + 3 * 256;
    recorder.Begin(44041);
    old[0]->SetArticulationsWithUndo(&recorder, accent);
    old[1]->SetArticulationsWithUndo(&recorder, tenuto);
    old[2]->SetArticulationsWithUndo(&recorder, staccato);
    old[2]->SetFermataWithUndo(&recorder, 1);
    old[2]->SetStemHeightWithUndo(&recorder, longer);
    recorder.End();
    doc->GetMidi()->FlushScoreChanges();
    const Files marked = FilesOf(*doc);

    Select(*doc, 0, kMeasureTicks - 1);
    ASSERT_TRUE(overview_->OnCmdMsg(kCmdSnapHalf, nullptr));
    QCoreApplication::processEvents();
    const std::vector<CStemChunk*> stems = StemsOf(*doc, 0);
    ASSERT_EQ(stems.size(), 2u);
    EXPECT_TRUE(stems[0]->GetArticulations() == accent);
    EXPECT_EQ(stems[0]->GetFermata(), 0);
    EXPECT_TRUE(stems[1]->GetArticulations() == staccato);
    EXPECT_EQ(stems[1]->GetFermata(), 1);
    EXPECT_EQ(stems[1]->GetStemLength(), longer);
    // The second measure was not touched: its whole note is the one it was.
    EXPECT_EQ(StemsOf(*doc, 1).size(), 1u);

    ExpectUndoGivesBack(*doc, marked);
}

// A note moved in a piano roll of a score's part moves in the score too, in the move's one step; its pitch
// changes with it. Undo gives back both files.
TEST_F(OverViewScore, ANoteMovedInAPianoRollMovesInTheScore) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    CPianoRollView* roll = OpenPianoRoll(*doc);
    ASSERT_NE(roll, nullptr);
    const Files before = FilesOf(*doc);
    const auto steps = doc->History().GetUndoCount();
    CMidiNote* d4 = NoteAtTick(*part->GetTrack(1), 120);
    ASSERT_NE(d4, nullptr);
    // D4 a beat later and a tone up: an F#4 quarter with the E4.
    ASSERT_TRUE(roll->MoveNote(*d4, 4, 120));
    QCoreApplication::processEvents();
    doc->GetMidi()->FlushScoreChanges();

    const Played after = PlayedBy(part->GetTrack(1));
    auto notes = after.notes;
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::pair<int32_t, int32_t>>{
                         {0, 60}, {240, 64}, {240, 66}, {360, 65}, {480, 67}}));
    EXPECT_TRUE(after.allLinked) << "the score plays the moved note";
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);

    ExpectUndoGivesBack(*doc, before);
}

// A move to a tick the notation cannot show is written at a time it can; the pitch change of the same drag
// still reaches the notehead written for the note. The tied pieces render the part again whole, with new
// tracks, which the piano roll follows.
TEST_F(OverViewScore, APitchChangeReachesTheScoreWhenTheMovedNotesTickIsRounded) {
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    CPianoRollView* roll = OpenPianoRoll(*doc);
    ASSERT_NE(roll, nullptr);
    const Files before = FilesOf(*doc);
    CMidiNote* d4 = NoteAtTick(*part->GetTrack(1), 120);
    ASSERT_NE(d4, nullptr);
    // Seven ticks later (no note value ends there) and a tone up.
    ASSERT_TRUE(roll->MoveNote(*d4, 2, 7));
    QCoreApplication::processEvents();
    doc->GetMidi()->FlushScoreChanges();

    // The note is written a tick early, in tied pieces, each a tone higher; no D4 is left.
    const Played after = PlayedBy(part->GetTrack(1));
    std::vector<std::pair<int32_t, int32_t>> moved;
    for (const auto& [tick, pitch] : after.notes)
        if (tick > 0 && tick < 240)
            moved.emplace_back(tick, pitch);
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.front(), std::make_pair(126, 64));
    for (const auto& [tick, pitch] : moved)
        EXPECT_EQ(pitch, 64) << "at tick " << tick;
    EXPECT_TRUE(after.allLinked);

    ExpectUndoGivesBack(*doc, before);
}

// The part's pages: per page, each line's first and last system and its top.
std::vector<std::vector<std::array<int32_t, 3>>> PagesOf(CPart& part) {
    std::vector<std::vector<std::array<int32_t, 3>>> pages;
    for (int i = 0; i < part.GetPageCount(); ++i) {
        CPageLayout* page = part.GetPage(i);
        auto& lines = pages.emplace_back();
        for (const auto& block : page->Blocks())
            lines.push_back({block->GetFirstSystem()->GetIndex(), block->GetLastSystem()->GetIndex(),
                             page->GetBlockTop(block.get())});
    }
    return pages;
}

// After an edit the score's part is laid out once, and that layout is final: laying it out again changes
// nothing, over several pages.
TEST_F(OverViewScore, AnEditLaysTheScorePartOutOnce) {
    app::CBrevisto4Doc* doc = OpenScore(kManyPagesOfSystems);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(overview_, nullptr);
    Select(*doc, 0, kMeasureTicks - 1);
    ASSERT_TRUE(overview_->OnCmdMsg(kCmdSnapHalf, nullptr));
    QCoreApplication::processEvents();
    CScore* score = doc->GetScore();
    CPart* part = score->GetPart(0);
    ASSERT_GT(part->GetPageCount(), 1);
    const int32_t before = score->GetLayoutCounter();
    doc->GetMidi()->GetPart(0)->UpdateScorePartAfterEdit();
    const int32_t afterEdit = score->GetLayoutCounter();
    const auto once = PagesOf(*part);
    const Files files = FilesOf(*doc);
    score->Repaginate(part);
    EXPECT_EQ(afterEdit - before, score->GetLayoutCounter() - afterEdit)
        << "as many layouts as one pagination";
    EXPECT_EQ(PagesOf(*part), once);
    EXPECT_EQ(FilesOf(*doc), files);
}

// A snap that carries a note past the score's last measure gives the score the measure the note now lies in,
// in the snap's one step: the note stays in the score. Undo takes the measure and its column back.
TEST_F(OverViewScore, ANoteSnappedPastTheLastMeasureGetsAMeasureOfItsOwn) {
    constexpr int kTwoMeasures = 2;
    constexpr int32_t kEighth = CMidi::kDefaultTicksPerQuarter / 2;
    constexpr int32_t kG4 = 67;
    app::CBrevisto4Doc* doc = OpenScore(kTwoMeasures);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(overview_, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    // A new measure renders the part again, with new tracks: the staff's track is sought each time.
    CPianoRollView* roll = OpenPianoRoll(*doc);
    ASSERT_NE(roll, nullptr);
    auto g4 = [&] {
        return FindNote(*part->GetTrack(1), [](const CMidiNote& n) { return n.GetPitch() == kG4; });
    };
    // The whole G4 becomes the last measure's last eighth.
    ASSERT_NE(g4(), nullptr);
    ASSERT_TRUE(roll->LengthenNote(*g4(), kEighth - kMeasureTicks));
    ASSERT_NE(g4(), nullptr);
    ASSERT_TRUE(roll->MoveNote(*g4(), 0, kMeasureTicks - kEighth));
    QCoreApplication::processEvents();
    doc->GetMidi()->FlushScoreChanges();
    ASSERT_NE(g4(), nullptr);
    ASSERT_EQ(g4()->GetAbsoluteTime(), 2 * kMeasureTicks - kEighth);
    const Files before = FilesOf(*doc);
    const auto steps = doc->History().GetUndoCount();

    // Half-note grid: the eighth before the final barline goes to the next downbeat.
    Select(*doc, kMeasureTicks, 2 * kMeasureTicks - 1);
    ASSERT_TRUE(overview_->OnCmdMsg(kCmdSnapHalf, nullptr));
    QCoreApplication::processEvents();
    doc->GetMidi()->FlushScoreChanges();

    ASSERT_NE(g4(), nullptr);
    EXPECT_EQ(g4()->GetAbsoluteTime(), 2 * kMeasureTicks);
    EXPECT_TRUE(PlayedBy(part->GetTrack(1)).allLinked) << "the snapped note stands for a notehead";
    EXPECT_EQ(doc->GetScore()->GetPart(0)->GetSystemManager()->GetSystemCount(), kTwoMeasures + 1);
    EXPECT_EQ(part->GetSystemCount(), kTwoMeasures + 1);
    EXPECT_EQ(StemsOf(*doc, kTwoMeasures).size(), 1u) << "the new measure holds the note";
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);

    ExpectUndoGivesBack(*doc, before);
    EXPECT_EQ(part->GetSystemCount(), kTwoMeasures);
}

// A note dragged in the piano roll past the score's last measure, a tone up, gets a measure of its own in
// the score, in the drag's one step, and its notehead takes the new pitch. Undo takes both back.
TEST_F(OverViewScore, ANoteMovedPastTheLastMeasureInAPianoRollGetsAMeasureWithItsPitch) {
    constexpr int kTwoMeasures = 2;
    constexpr int32_t kA4 = 69;
    app::CBrevisto4Doc* doc = OpenScore(kTwoMeasures);
    ASSERT_NE(doc, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    CPianoRollView* roll = OpenPianoRoll(*doc);
    ASSERT_NE(roll, nullptr);
    const Files before = FilesOf(*doc);
    const auto steps = doc->History().GetUndoCount();
    CMidiNote* g4 = nullptr;
    for (const auto& e : part->GetTrack(1)->GetMeasureAt(1)->GetEvents())
        if (e->GetStatus() == kStatusNoteOn)
            g4 = static_cast<CMidiNote*>(e.get());
    ASSERT_NE(g4, nullptr);
    ASSERT_TRUE(roll->MoveNote(*g4, 2, kMeasureTicks));
    QCoreApplication::processEvents();
    doc->GetMidi()->FlushScoreChanges();

    EXPECT_EQ(part->GetSystemCount(), kTwoMeasures + 1);
    EXPECT_EQ(doc->GetScore()->GetPart(0)->GetSystemManager()->GetSystemCount(), kTwoMeasures + 1);
    const Played after = PlayedBy(part->GetTrack(1));
    ASSERT_FALSE(after.notes.empty());
    EXPECT_EQ(after.notes.back(), std::make_pair(2 * kMeasureTicks, kA4));
    EXPECT_TRUE(after.allLinked) << "the moved note stands for a notehead";
    const std::vector<CStemChunk*> stems = StemsOf(*doc, kTwoMeasures);
    ASSERT_EQ(stems.size(), 1u) << "the new measure holds the note";
    EXPECT_EQ(roll->GetTrack(), part->GetTrack(1));
    EXPECT_EQ(doc->History().GetUndoCount(), steps + 1);

    ExpectUndoGivesBack(*doc, before);
    EXPECT_EQ(part->GetSystemCount(), kTwoMeasures);
}

// A score edit renders the part anew, with new tracks and columns, and no view update follows (as when a
// MIDI file is written or playback starts after it): the open views let go of the old ones at once and
// are built again from the filled part; painting, scrolling, hovering and selecting then read only what
// exists (the sanitizer build checks it).
TEST_F(OverViewScore, OpenViewsLetGoOfAPartRenderedAnew) {
    constexpr int32_t kInsertSystemCaption = 44001;
    app::CBrevisto4Doc* doc = OpenScore();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(overview_, nullptr);
    CMidiPart* part = doc->GetMidi()->GetPart(0);
    CPianoRollView* roll = OpenPianoRoll(*doc);
    ASSERT_NE(roll, nullptr);
    const std::array<CMidiViewBase*, 2> views{overview_, roll};
    for (CMidiViewBase* view : views) {
        ASSERT_FALSE(view->Rows().empty());
        view->grab();
    }
    // The note boxes under the mouse are hovered (lit) before the edit.
    QTest::mouseMove(roll, roll->PointOf(120, 62));
    ASSERT_FALSE(overview_->Rows()[1].empty());
    ASSERT_FALSE(overview_->Rows()[1][0]->notes.empty());
    QTest::mouseMove(overview_, overview_->ClientRectOf(*overview_->Rows()[1][0]->notes[0], false).center());

    COperationRecorder& recorder = *doc->GetUndoRecorder();
    CSystemManager* manager = doc->GetScore()->GetPart(0)->GetSystemManager();
    recorder.Begin(kInsertSystemCaption);
    ASSERT_NE(manager->InsertSystem(recorder, 1, 0), nullptr);
    recorder.End();
    doc->GetMidi()->FlushScoreChanges();
    ASSERT_EQ(part->GetSystemCount(), kSystems + 1);

    // Before the views hear of anything else.
    for (CMidiViewBase* view : views) {
        view->grab();
        view->OnScrollBy(40, 0, true);
        QTest::mouseMove(view, QPoint(view->HeaderWidth() + 30, view->RulerHeight() + 30));
        view->SelectInRect(QRect(view->HeaderWidth(), view->RulerHeight(), 300, 300));
        view->grab();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(roll->GetTrack(), part->GetTrack(1)) << "the roll shows its row of the new tracks";
    for (CMidiViewBase* view : views) {
        ASSERT_GT(view->Rows().size(), 1u);
        EXPECT_EQ(view->Rows()[1].size(), size_t(kSystems + 1)) << "a box per new column";
        for (const auto& box : view->Rows()[1])
            EXPECT_EQ(box->measure, box->system->GetMeasureOfTrack(part->GetTrack(1)));
        view->grab();
    }
    // Undo renders the part once more.
    ASSERT_TRUE(doc->History().Undo());
    doc->GetMidi()->FlushScoreChanges();
    for (CMidiViewBase* view : views)
        view->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(roll->GetTrack(), part->GetTrack(1));
    for (CMidiViewBase* view : views)
        EXPECT_EQ(view->Rows()[1].size(), size_t(kSystems));
    doc->SetModifiedFlag(false);
}

} // namespace
