// Automatic beaming, the merging of close events, lyric-line compaction and notes placed at a time.
#include "notation/BeamChunk.h"
#include "notation/LyricSyllable.h"
#include "notation/NoteChunk.h"
#include "notation/PitchSpelling.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "notation/VoiceLayout.h"
#include "notation/VoicesStruct.h"
#include "score/Measure.h"
#include "score/MeasureRefresh.h"
#include "score/OwnEventTimes.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "tests/score/FixtureScores.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

namespace {

using fixturescores::Builder;
using treefix::TreeDocument;

constexpr int kQuarter = 4;
constexpr int kEighth = 5;
constexpr int kSixteenth = 6;

// An event's accidental tables, before and after its own heads, as one line's text.
std::string AccidentalTables(const CVerticalEventChunk& e) {
    std::ostringstream out;
    for (int8_t v : e.BeforeTable())
        out << ' ' << int(v);
    out << " |";
    for (int8_t v : e.AfterTable())
        out << ' ' << int(v);
    return out.str();
}

// Positions of n equal events across a measure.
int32_t At(int i, int n) {
    return int32_t(0x8000 * (2 * i + 1) / (2 * n));
}

class AutoBeam : public ::testing::Test {
protected:
    void Make(int numerator, int denominator) {
        b.reset();
        docs.push_back(std::make_unique<TreeDocument>());
        b = std::make_unique<Builder>(*docs.back(), 1, 3, 20000);
        b->Clef(0, 1);
        b->Time(0, numerator, denominator);
        b->LinkSignatures();
    }
    CMeasure* M() const { return b->M(0, 0); }
    // One measure of a voice: 'E' eighth, 'S' sixteenth, 'Q' quarter, 'r' eighth rest.
    std::vector<CStemChunk*> Voice(const char* pattern) {
        std::vector<CStemChunk*> stems;
        const int n = int(std::strlen(pattern));
        for (int i = 0; i < n; ++i) {
            const char c = pattern[i];
            if (c == 'r')
                b->Rest(0, 0, At(i, n), 0, kEighth);
            else
                stems.push_back(b->Chord(0, 0, At(i, n), 0,
                                         c == 'E'   ? kEighth
                                         : c == 'S' ? kSixteenth
                                                    : kQuarter,
                                         {4}));
        }
        M()->ComputeSystemEventTimes();
        return stems;
    }
    // The stem counts of the measure's beams, by first stem.
    std::vector<int> Beams() const {
        std::vector<int> counts;
        for (const auto& chunk : M()->Chunks()) {
            if (chunk->GetTag() != kTagVerticalEvent)
                continue;
            auto* e = static_cast<CVerticalEventChunk*>(chunk.get());
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                if (CDurationChunk* d = e->GetVoiceChunk(slot); d && d->IsFirstOfBeam())
                    counts.push_back(d->GetBeam()->GetStemCount());
        }
        return counts;
    }
    TreeDocument& Doc() { return *docs.back(); }
    void Step(const std::function<void(COperationRecorder&)>& edit) {
        Doc().recorder.Begin(0);
        edit(Doc().recorder);
        Doc().recorder.End();
    }
    void Check(const char* what, const std::function<void(COperationRecorder&)>& edit) {
        bvtest::CheckUndoRedoStep(Doc(), what, 0, edit);
    }

    std::vector<std::unique_ptr<TreeDocument>> docs;
    std::unique_ptr<Builder> b;
};

TEST_F(AutoBeam, GroupsStemsByBeatOfTheTimeSignature) {
    struct Case {
        int numerator, denominator;
        const char* voice;
        std::vector<CStemChunk*> (*prebeam)(const std::vector<CStemChunk*>&);
        std::vector<int> beams;
    } cases[] = {
        // One beat per group in 4/4: eighths beam in pairs.
        {4, 4, "EEEEEEEE", nullptr, {2, 2, 2, 2}},
        // A dotted quarter per group in 6/8.
        {6, 8, "EEEEEE", nullptr, {3, 3}},
        // Only stems are collected: the rest neither joins nor splits its group.
        {6, 8, "ErEEEE", nullptr, {2, 3}},
        // A quarter ends the run; a run of one stem stays unbeamed.
        {6, 8, "SSQSQS", nullptr, {2}},
        // 3/4 groups by the quarter: a group with one eighth stays unbeamed.
        {3, 4, "EEQErE", nullptr, {2}},
        // An already beamed pair is skipped: its neighbours still form one run around it.
        {6,
         8,
         "SSSSSS",
         [](const std::vector<CStemChunk*>& s) {
             return std::vector{s[2], s[3]};
         },
         {4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        Make(c.numerator, c.denominator);
        std::vector<CStemChunk*> stems = Voice(c.voice);
        if (c.prebeam) {
            std::vector<CStemChunk*> pre = c.prebeam(stems);
            CBeamChunkData* beam = CBeamChunkData::CreateBeamDataWithUndo(&b->R(), b->Staff(0));
            for (CStemChunk* s : pre)
                beam->AssociateWithUndo(&b->R(), s);
        }
        Step([&](COperationRecorder& r) { M()->AutoBeamWithUndo(r); });
        EXPECT_EQ(Beams(), c.beams);
    }
}

TEST_F(AutoBeam, RemovesOneStemBeamsButKeepsAGraceOne) {
    Make(4, 4);
    std::vector<CStemChunk*> stems = Voice("QQQQ");
    b->Beam(0, {stems[0]});
    CVerticalEventChunk* grace = CreateVerticalEventWithUndo(&b->R(), M(), 0x0400);
    grace->SetGrace(true);
    CStemChunk* g = CreateStemWithUndo(&b->R(), grace, 0, kEighth);
    CreateNoteHeadWithUndo(&b->R(), g, fixturescores::Step(5));
    b->Beam(0, {g});
    Step([&](COperationRecorder& r) { M()->RemoveShortBeamsWithUndo(r); });
    EXPECT_FALSE(stems[0]->IsBeamed());
    EXPECT_TRUE(g->IsBeamed());
}

TEST(DurationBits, GiveValueAndDots) {
    struct Case {
        int bits, code, dots;
    } cases[] = {
        {0x380, 2, 2}, {0, 4, 0},    {0x3, 4, 0}, {0x400, 1, 0},
        {0x40, 5, 0},  {0x60, 5, 1}, {0x4, 9, 0}, {0xE, 8, 2},
    };
    for (const Case& c : cases) {
        int code = -1, dots = -1;
        CMeasure::DurationBitsToValue(c.bits, code, dots);
        EXPECT_EQ(code, c.code) << c.bits;
        EXPECT_EQ(dots, c.dots) << c.bits;
    }
}

TEST(PitchSpelling, TablesGiveTheSpelledPitchAndTheBeamGroup) {
    const spelling::SpelledPitch flat = spelling::PitchToStaffPosition(61, 0, 0);
    EXPECT_EQ(flat.letter, 1);
    EXPECT_EQ(flat.accidental, 0x20);
    EXPECT_EQ(flat.octave, 5);
    const spelling::SpelledPitch sharp = spelling::PitchToStaffPosition(61, 0x80, 1);
    EXPECT_EQ(sharp.letter, 0);
    EXPECT_EQ(sharp.accidental, 0x80);
    // B sharp in four sharps sounds as middle C but stands an octave lower than its pitch / 12.
    EXPECT_EQ(spelling::SpellPitch(60, 0x80, 4).octave, 4);
    EXPECT_EQ(spelling::SpellPitch(71, 0x20, 7).octave, 6);
    // A damaged count stays in the table.
    EXPECT_EQ(spelling::PitchToStaffPosition(60, 0x80, 99).letter, 6);
    struct Meter {
        int n, d, group;
    } meters[] = {{5, 4, 2}, {7, 8, 3}, {3, 16, 2}, {6, 8, 3}, {4, 4, 1}, {3, 2, 1}, {8, 8, 2}, {6, 4, 3}};
    for (const Meter& m : meters)
        EXPECT_EQ(spelling::GetMeterGroup(m.n, m.d), m.group) << m.n << "/" << m.d;
}

TEST_F(AutoBeam, InsertsNotesAndRestsAtTimes) {
    Make(3, 4);
    // A dotted quarter puts the second event at one and a half quarters, half of a 3/4 measure.
    CStemChunk* first = b->Chord(0, 0, 0, 0, kQuarter, {2});
    first->SetDots(1);
    CStemChunk* second = b->Chord(0, 0, 0x4000, 0, kEighth, {3});
    M()->ComputeSystemEventTimes();
    ASSERT_EQ(second->GetVerticalEvent()->GetEventTime(), 0xFC00);
    CDurationChunk* rest = nullptr;
    Step([&](COperationRecorder& r) { rest = M()->InsertRestAtTimeWithUndo(r, 0.5, 0x80, 1); });
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetVerticalEvent(), second->GetVerticalEvent());
    EXPECT_EQ(rest->GetNoteValue(), kQuarter);
    // The slot is taken by something else: neither a rest nor a note of another value goes there.
    Step([&](COperationRecorder& r) {
        EXPECT_EQ(M()->InsertRestAtTimeWithUndo(r, 0.5, 0x80, 0), nullptr);
        EXPECT_EQ(M()->AddNoteAt(r, 60, 0.5, 0x80, 0), nullptr);
        EXPECT_EQ(M()->AddNoteAt(r, 60, 0.5, 0x40, 1), nullptr);
    });
    // A note of the same value in the same slot joins the chord.
    CNoteChunk* low = nullptr;
    CNoteChunk* high = nullptr;
    Step([&](COperationRecorder& r) {
        low = M()->AddNoteAt(r, 61, 0.0, 0xC0, 0);
        high = M()->AddNoteAt(r, 67, 0.5, 0x40, 0);
    });
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(low->GetStem(), first);
    EXPECT_EQ(high->GetStem(), second);
    EXPECT_EQ(low->GetMidiKey(), 61);
    EXPECT_EQ(low->GetAccidental(), 0x20);
    EXPECT_EQ(high->GetMidiKey(), 67);
    // A new event stands at the fraction's position; a voice slot outside 0..3 and a fraction that is not
    // a number place nothing outside the measure.
    Step([&](COperationRecorder& r) {
        CNoteChunk* late = M()->AddNoteAt(r, 72, 0.75, 0x20, 2);
        ASSERT_NE(late, nullptr);
        EXPECT_EQ(late->GetStem()->GetVerticalEvent()->GetPosition(), 0x6000);
        EXPECT_EQ(late->GetStem()->GetNoteValue(), kSixteenth);
        EXPECT_EQ(M()->AddNoteAt(r, 60, 0.5, 0x80, 4), nullptr);
        CDurationChunk* odd = M()->AddRestAt(r, std::nan(""), 0x200, 3);
        ASSERT_NE(odd, nullptr);
        EXPECT_EQ(odd->GetVerticalEvent(), first->GetVerticalEvent());
    });
}

TEST_F(AutoBeam, CompactsLyricLinesOverEmptyOnes) {
    Make(4, 4);
    std::vector<CStemChunk*> stems = Voice("QQQQ");
    CVerticalEventChunk* e = stems[0]->GetVerticalEvent();
    e->SetSyllable(CLyricSyllable("la", ' ', 0), 1);
    e->SetSyllable(CLyricSyllable("lo", ' ', 0), 3);
    M()->CompactLyricLines();
    EXPECT_EQ(e->GetSyllable(0).GetText(), "la");
    EXPECT_EQ(e->GetSyllable(1).GetText(), "lo");
    EXPECT_EQ(e->CountSyllables(), 2);
    // A lone syllable on a later line comes down to the first.
    CVerticalEventChunk* f = stems[1]->GetVerticalEvent();
    e->SetSyllable(CLyricSyllable(), 1);
    e->SetSyllable(CLyricSyllable(), 0);
    f->SetSyllable(CLyricSyllable("mi", ' ', 0), 2);
    e->SetSyllable(CLyricSyllable("do", ' ', 0), 1);
    M()->CompactLyricLines();
    EXPECT_EQ(e->GetSyllable(0).GetText(), "do");
    EXPECT_EQ(f->GetSyllable(0).GetText(), "mi");
}

TEST_F(AutoBeam, MergesEventsThatTouch) {
    Make(4, 4);
    std::vector<CStemChunk*> stems = Voice("QQQ");
    CStemChunk* other = b->Chord(0, 0, At(1, 3) + 0x200, 1, kQuarter, {1});
    auto place = [](CStemChunk* stem, int32_t left, int32_t right) {
        stem->GetNoteHeadAt(0)->SetRecogRect(CRecogRect::At(0, left, 0, right, 10));
    };
    place(stems[0], 100, 150);
    place(stems[1], 200, 250);
    place(other, 250, 300); // touches the second event: merged at threshold 0
    place(stems[2], 400, 450);
    const int before = M()->GetChunkCount();
    Check("merge", [&](COperationRecorder& r) { M()->MergeCloseEventsWithUndo(0, r); });
    Step([&](COperationRecorder& r) { M()->MergeCloseEventsWithUndo(0, r); });
    EXPECT_EQ(M()->GetChunkCount(), before - 1);
    EXPECT_EQ(other->GetVerticalEvent(), stems[1]->GetVerticalEvent());
}

// A measure written again takes the beam groups of its old copy in the voices the copy holds stems in,
// whatever beams it had there; a voice the copy leaves empty keeps its own.
TEST_F(AutoBeam, VoiceBeamsFollowTheOtherMeasuresGroups) {
    Make(4, 4);
    std::vector<CStemChunk*> stems = Voice("EEEEEEEE");
    Step([&](COperationRecorder& r) { M()->AutoBeamWithUndo(r); });
    ASSERT_EQ(Beams(), (std::vector<int>{2, 2, 2, 2}));
    // The old measure: one beam over the first four eighths, the others apart.
    std::vector<CStemChunk*> old;
    for (int i = 0; i < 8; ++i)
        old.push_back(b->Chord(1, 0, At(i, 8), 0, kEighth, {2}));
    b->M(1, 0)->ComputeSystemEventTimes();
    b->Beam(0, {old[0], old[1], old[2], old[3]});
    Step([&](COperationRecorder& r) { M()->CopyVoiceBeamsFrom(r, *b->M(1, 0)); });
    EXPECT_EQ(Beams(), (std::vector<int>{4}));

    // A copy without stems in the voice speaks for nothing there.
    Make(4, 4);
    Voice("EEEEEEEE");
    Step([&](COperationRecorder& r) { M()->AutoBeamWithUndo(r); });
    Step([&](COperationRecorder& r) { M()->CopyVoiceBeamsFrom(r, *b->M(1, 0)); });
    EXPECT_EQ(Beams(), (std::vector<int>{2, 2, 2, 2}));
}

// Each event takes the marks of the other measure's event at its time, slot by slot; an event without a
// partner at its time keeps its own.
TEST_F(AutoBeam, EventPropertiesComeFromTheEventAtTheSameTime) {
    Make(4, 4);
    std::vector<CStemChunk*> stems = Voice("QQQQ");
    std::vector<CStemChunk*> old;
    for (int i = 0; i < 2; ++i)
        old.push_back(b->Chord(1, 0, At(i, 2), 0, 3, {2}));
    b->M(1, 0)->ComputeSystemEventTimes();
    CArticulationRecord staccato;
    staccato.Set(CArticulationRecord::kStaccato, 1);
    CArticulationRecord tenuto;
    tenuto.Set(CArticulationRecord::kTenuto, 1);
    old[0]->SetArticulations(staccato);
    old[1]->SetArticulations(tenuto);
    old[1]->SetFermata(1);
    old[1]->SetStemHeightWithUndo(nullptr, old[1]->GetStemLength() + 512);
    stems[1]->SetFermata(2);
    old[1]->GetVerticalEvent()->SetSyllable(CLyricSyllable("song", ' ', 0), 0);
    stems[1]->GetVerticalEvent()->SetSyllable(CLyricSyllable("of", ' ', 0), 0);
    Step([&](COperationRecorder& r) { M()->CopyEventPropertiesFrom(r, *b->M(1, 0)); });
    // The halves stand at the first and third quarters' times.
    EXPECT_TRUE(stems[0]->GetArticulations() == staccato);
    EXPECT_TRUE(stems[2]->GetArticulations() == tenuto);
    EXPECT_EQ(stems[2]->GetFermata(), 1);
    EXPECT_EQ(stems[2]->GetStemLength(), old[1]->GetStemLength());
    EXPECT_EQ(stems[1]->GetFermata(), 2);
    EXPECT_TRUE(stems[3]->GetArticulations() == CArticulationRecord());
    EXPECT_EQ(stems[2]->GetVerticalEvent()->GetSyllable(0).GetText(), "song");
    EXPECT_EQ(stems[1]->GetVerticalEvent()->GetSyllable(0).GetText(), "of");
}

TEST_F(AutoBeam, EditsUndoAndRedoToTheSameBytes) {
    Make(4, 4);
    std::vector<CStemChunk*> stems = Voice("EEEEQEE");
    b->Beam(0, {stems[4]});
    b->Chord(0, 0, At(1, 7), 1, kQuarter, {1});
    // The next system's measure holds the reference beaming and times.
    for (int i = 0; i < 8; ++i)
        b->Chord(1, 0, At(i, 8), 0, kEighth, {2});
    b->M(1, 0)->ComputeSystemEventTimes();
    b->M(1, 0)->AutoBeamWithUndo(b->R());
    struct Case {
        const char* what;
        std::function<void(COperationRecorder&)> edit;
    } cases[] = {
        {"rebeam", [&](auto& r) { M()->RebeamWithUndo(r); }},
        {"copy beaming", [&](auto& r) { M()->CopyBeamingWithUndo(r, *b->M(1, 0)); }},
        {"copy voice beams", [&](auto& r) { M()->CopyVoiceBeamsFrom(r, *b->M(1, 0)); }},
        {"note at a time", [&](auto& r) { M()->AddNoteAt(r, 66, 0.75, 0x20, 2); }},
        {"rest at a time", [&](auto& r) { M()->AddRestAt(r, 0.25, 0x80, 3); }},
        {"whole rest", [&](auto& r) { b->M(2, 0)->InsertWholeRestWithUndo(r); }},
        {"flip odd voices", [&](auto& r) { M()->FlipOddVoiceStemsWithUndo(r); }},
        {"move to times", [&](auto& r) { b->M(1, 0)->MoveEventsToTimesOfWithUndo(r, *M()); }},
    };
    for (const Case& c : cases)
        Check(c.what, c.edit);
}

} // namespace

namespace {
TEST_F(AutoBeam, ANewKeyKeepsTheLaterNotesOfTheMeasureSoundingAsTheyDid) {
    Make(4, 4);
    CNoteChunk* first = nullptr;
    CNoteChunk* second = nullptr;
    CNoteChunk* third = nullptr;
    Step([&](COperationRecorder& r) {
        first = M()->AddNoteAt(r, 65, 0.0, 0x80, 0);
        second = M()->AddNoteAt(r, 65, 0.25, 0x80, 0);
        third = M()->AddNoteAt(r, 66, 0.5, 0x80, 0);
    });
    ASSERT_TRUE(first && second && third);
    // F sharp on the first head carries its sharp through the measure: the second head takes a natural
    // to stay F, and the third stays F sharp. Undo and redo give the same bytes.
    Check("F sharp", [&](COperationRecorder& r) { first->SetMidiKeyWithUndo(66, &r); });
    ASSERT_TRUE(Doc().history.Redo());
    // The accidentals' carry is worked out again when the document refreshes the measure after a redo.
    M()->AssignClefsToVerticalEvents();
    EXPECT_EQ(first->GetMidiKey(), 66);
    EXPECT_EQ(second->GetMidiKey(), 65);
    EXPECT_EQ(third->GetMidiKey(), 66);
    // And back.
    Step([&](COperationRecorder& r) { first->SetMidiKeyWithUndo(65, &r); });
    EXPECT_EQ(first->GetMidiKey(), 65);
    EXPECT_EQ(second->GetMidiKey(), 65);
    EXPECT_EQ(third->GetMidiKey(), 66);
}
} // namespace

namespace {
// Notes put in as fresh notation (the measure refreshed once a note, other heads held only where a new
// accidental reaches) leave the measure as notes refreshed after every piece do: the saved bytes and what
// the save leaves out (clefs and accidental tables of the events, diatonic indexes, accidental columns,
// voice shifts, event times). The notes come out of time order across voices, with chords, dots, rests,
// accidentals that respell earlier-written heads, and one that reaches a head of its own event.
TEST_F(AutoBeam, FreshNotesLeaveTheMeasureAsNotesRefreshedPieceByPieceDo) {
    struct Note {
        int key; // < 0: a rest
        double at;
        int bits;
        int voice;
    };
    const std::vector<Note> notes = {
        {65, 0.0, 0x80, 0},    {67, 0.25, 0x80, 0},   {65, 0.5, 0x80, 0},   {61, 0.75, 0x80, 0},
        {60, 0.75, 0x80, 0},   {66, 0.125, 0x40, 1},  {63, 0.375, 0x40, 1}, {-1, 0.75, 0x80, 1},
        {62, 0.875, 0x40, 2},  {68, 0.0625, 0x20, 2}, {66, 0.5, 0x80, 0},   {56, 0.625, 0x60, 3},
        {67, 0.9375, 0x20, 3}, {73, 0.25, 0x80, 0},
    };
    // The conversion's way also times the measure on its own, the last event alone where it can, and
    // checks the rhythm once the measure is written.
    auto build = [&](bool fresh, bool ownTimes = false) {
        Make(4, 4);
        std::optional<CFreshNotation> scope;
        std::optional<COwnEventTimes> own;
        if (fresh)
            scope.emplace();
        if (ownTimes)
            own.emplace();
        COperationRecorder direct(&Doc(), nullptr, Doc().GetIdCounter());
        direct.Begin(0);
        for (const Note& n : notes) {
            const bool placed = n.key < 0 ? M()->AddRestAt(direct, n.at, n.bits, n.voice) != nullptr
                                          : M()->AddNoteAt(direct, n.key, n.at, n.bits, n.voice) != nullptr;
            EXPECT_TRUE(placed) << n.key << " at " << n.at;
        }
        direct.End();
        if (ownTimes)
            M()->ComputeSystemEventTimes();
        std::ostringstream out;
        for (const auto& chunk : M()->Chunks()) {
            if (chunk->GetTag() != kTagVerticalEvent)
                continue;
            auto* e = static_cast<CVerticalEventChunk*>(chunk.get());
            out << "event " << e->GetEventTime() << " clef " << (e->GetOwnClef() != nullptr) << " tables"
                << AccidentalTables(*e) << '\n';
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
                CDurationChunk* d = e->GetVoiceChunk(slot);
                if (!d)
                    continue;
                out << "  slot " << slot << " shift " << d->GetHorizontalShift() << '\n';
                if (d->GetTag() == kTagStem)
                    for (const auto& h : static_cast<CStemChunk*>(d)->Noteheads())
                        out << "    head " << h->GetHeight() << ' ' << int(h->GetAccidental()) << ' '
                            << h->GetAccidentalColumn() << ' ' << h->GetDiatonicIndex() << ' '
                            << h->GetMidiKey() << '\n';
            }
        }
        return std::make_pair(out.str(), Doc().Save());
    };
    const auto piece = build(false);
    // The case reaches what it is for: heads written before a sharp in another voice take naturals.
    int naturals = 0;
    for (const auto& chunk : M()->Chunks())
        if (chunk->GetTag() == kTagVerticalEvent)
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                if (auto* stem = dynamic_cast<CStemChunk*>(
                        static_cast<CVerticalEventChunk*>(chunk.get())->GetVoiceChunk(slot)))
                    for (const auto& h : stem->Noteheads())
                        naturals += h->GetAccidental() == accidental::kNatural ? 1 : 0;
    EXPECT_GE(naturals, 2);
    const auto fresh = build(true);
    EXPECT_EQ(fresh.first, piece.first);
    EXPECT_TRUE(fresh.second == piece.second) << "the saved scores differ";
    const auto converted = build(true, true);
    EXPECT_EQ(converted.first, piece.first);
    EXPECT_TRUE(converted.second == piece.second) << "the saved scores differ";
}

// The last event of a measure is timed alone only from a pass that ended next to it in the same measure
// without grace events, or when it is the measure's only event; it then gets the time and the measure the
// length that a whole pass gives.
TEST_F(AutoBeam, TheLastEventIsTimedAloneOnlyWhereTheWholePassWouldAgree) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> before; // events before the last one: slot and note value
        bool grace;                              // the first of them is a grace event
        bool otherMeasureLast;                   // another measure was timed since
        bool alone;                              // expected: timed alone
    };
    const std::vector<Case> cases = {
        {"the only event", {}, false, false, true},
        {"after a quarter", {{0, kQuarter}}, false, false, true},
        {"after a half rest and an eighth in another voice", {{0, 3}, {1, kEighth}}, false, false, true},
        {"the only event, another measure timed since", {}, false, true, true},
        {"after a quarter, another measure timed since", {{0, kQuarter}}, false, true, false},
        {"after a grace event", {{0, kEighth}, {0, kQuarter}}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(4, 4);
        const int n = int(c.before.size()) + 1;
        for (int i = 0; i + 1 < n; ++i) {
            const auto [slot, value] = c.before[size_t(i)];
            if (value == 3)
                b->Rest(0, 0, At(i, n), slot, value);
            else
                b->Chord(0, 0, At(i, n), slot, value, {4 + i});
        }
        if (c.grace)
            static_cast<CVerticalEventChunk*>(M()->FindFirstChunkOfTag(kTagVerticalEvent))->SetGrace(true);
        M()->ComputeEventTimes();
        CStemChunk* last = nullptr;
        {
            // The new event must not be timed on its way in.
            const CNoEventTimes untimed;
            last = b->Chord(0, 0, At(n - 1, n), 1, kEighth, {2});
        }
        if (c.otherMeasureLast)
            b->M(1, 0)->ComputeEventTimes();
        CVerticalEventChunk* event = last->GetVerticalEvent();
        event->SetEventTime(-1);
        EXPECT_EQ(M()->TimeEventAtEnd(*event), c.alone);
        const int32_t time = event->GetEventTime();
        const int32_t length = M()->GetTimeLength();
        M()->ComputeEventTimes();
        if (c.alone) {
            EXPECT_EQ(time, event->GetEventTime());
            EXPECT_EQ(length, M()->GetTimeLength());
        } else {
            EXPECT_EQ(time, -1);
        }
    }
}
} // namespace

namespace {
// The voice order of an event alone in its slot after a lone line in that slot is taken without the search
// over every order: it is the order the search gives, for events that meet the rule and for those next to
// it that do not (a line still sounding in another slot, a neighbour in another slot, a measure's first
// event), and the search still moves a lone element to the line it continues.
TEST_F(AutoBeam, AnEventAloneInItsSlotTakesTheOrderTheSearchGives) {
    struct Element {
        int slot;
        int value;
        int step;
    };
    // Each case is one measure: its events in turn, each with its elements.
    const std::vector<std::vector<std::vector<Element>>> cases = {
        // One voice in slot 0, then one in slot 1.
        {{{0, kQuarter, 4}}, {{0, kQuarter, 8}}, {{0, kQuarter, 0}}, {{0, kQuarter, 6}}},
        {{{1, kQuarter, 4}}, {{1, kQuarter, 8}}, {{1, kQuarter, 0}}, {{1, kQuarter, 6}}},
        // A half note in slot 0 still sounds while slot 1 goes on alone.
        {{{0, 3, 8}, {1, kQuarter, 0}}, {{1, kQuarter, 1}}, {{1, kQuarter, 2}}, {{0, kQuarter, 8}}},
        // Two lines, then a lone low element in the high line's slot, and lone elements after it.
        {{{0, kQuarter, 10}, {1, kQuarter, 0}}, {{0, kQuarter, 0}}, {{0, kQuarter, 1}}, {{0, kQuarter, 2}}},
    };
    int moved = 0;
    for (const auto& events : cases) {
        Make(4, 4);
        const int n = int(events.size());
        for (int i = 0; i < n; ++i)
            for (const Element& e : events[size_t(i)])
                b->Chord(0, 0, At(i, n), e.slot, e.value, {e.step});
        M()->ComputeSystemEventTimes();
        for (const auto& chunk : M()->Chunks()) {
            if (chunk->GetTag() != kTagVerticalEvent)
                continue;
            const auto& event = static_cast<const CVerticalEventChunk&>(*chunk);
            const VoiceOrder searched = FindBestVoiceOrder(MakeVoiceMatchInput(event));
            EXPECT_EQ(FindBestVoiceOrder(event), searched) << "event at " << event.GetEventTime();
            moved += searched != VoiceOrder{0, 1, 2, 3} ? 1 : 0;
        }
    }
    // The cases reach an order other than the identity.
    EXPECT_GE(moved, 1);
}
} // namespace

namespace {
// A refresh batch whose changes each named their event makes the accidentals again from the first of those
// events in the measure on: the tables come out as when every change refreshes the whole measure, with the
// later event changed first so that the earlier one's sign must still reach the events between them.
TEST_F(AutoBeam, ABatchMakesTheAccidentalsFromItsFirstChangedEventAsAWholeRefreshDoes) {
    auto build = [&](bool fresh) {
        Make(4, 4);
        std::vector<CNoteChunk*> heads;
        for (int i = 0; i < 4; ++i)
            heads.push_back(b->Chord(0, 0, At(i, 4), 0, kQuarter, {4})->Noteheads().front().get());
        M()->AssignClefsToVerticalEvents();
        {
            std::optional<CFreshNotation> scope;
            std::optional<CMeasureRefreshBatch> batch;
            if (fresh) {
                scope.emplace();
                batch.emplace(M());
            }
            COperationRecorder direct(&Doc(), nullptr, Doc().GetIdCounter());
            direct.Begin(0);
            heads[2]->SetAccidentalWithUndo(&direct, accidental::kNatural);
            heads[0]->SetAccidentalWithUndo(&direct, accidental::kFlat);
            direct.End();
        }
        std::ostringstream out;
        for (const auto& chunk : M()->Chunks())
            if (chunk->GetTag() == kTagVerticalEvent)
                out << AccidentalTables(*static_cast<const CVerticalEventChunk*>(chunk.get())) << '\n';
        return out.str();
    };
    const std::string whole = build(false);
    EXPECT_EQ(build(true), whole);
}
} // namespace

namespace {
// An event whose only voice is a rest or a stem without accidentals is laid out without the full layout:
// it ends as the full layout leaves it, its shift taken back to 0 and its heads' columns untouched, and
// an event with an accidental or a second voice still goes through the full layout.
TEST_F(AutoBeam, ALoneVoiceIsLaidOutAsTheFullLayoutLaysItOut) {
    struct Case {
        const char* what;
        std::vector<int> voices; // a stem of two heads in each; a rest in slot 3
        bool sharp;              // the lower head of the first stem carries a sharp
    };
    const std::vector<Case> cases = {
        {"a lone stem", {0}, false},
        {"a lone rest", {3}, false},
        {"a lone stem with a sharp", {0}, true},
        {"two stems", {0, 1}, false},
        {"two stems with a sharp", {0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(4, 4);
        CVerticalEventChunk* event = nullptr;
        for (int slot : c.voices) {
            if (slot == 3) {
                b->Rest(0, 0, At(0, 1), slot, kQuarter);
                event = static_cast<CVerticalEventChunk*>(M()->FindFirstChunkOfTag(kTagVerticalEvent));
                continue;
            }
            CStemChunk* stem = b->Chord(0, 0, At(0, 1), slot, kQuarter, {4, 5});
            event = stem->GetVerticalEvent();
            if (c.sharp && slot == c.voices.front())
                stem->Noteheads().front()->SetAccidental(accidental::kSharp);
        }
        ASSERT_NE(event, nullptr);
        // Left by an earlier layout: a shift and columns that the layout must take back or keep.
        auto dirty = [event] {
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                if (CDurationChunk* d = event->GetVoiceChunk(slot)) {
                    d->SetHorizontalShift(5);
                    if (d->GetTag() == kTagStem)
                        for (const auto& h : static_cast<CStemChunk*>(d)->Noteheads())
                            h->SetAccidentalColumn(9);
                }
        };
        auto state = [event] {
            std::ostringstream out;
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                if (CDurationChunk* d = event->GetVoiceChunk(slot)) {
                    out << slot << ':' << d->GetHorizontalShift();
                    if (d->GetTag() == kTagStem)
                        for (const auto& h : static_cast<CStemChunk*>(d)->Noteheads())
                            out << ' ' << h->GetAccidentalColumn();
                    out << '\n';
                }
            return out.str();
        };
        dirty();
        CVoiceLayout full(event);
        full.Run();
        full.Apply();
        const std::string expected = state();
        dirty();
        EXPECT_EQ(CVoiceLayout::LayOutLoneVoice(*event), c.voices.size() == 1 && !c.sharp);
        dirty();
        event->LayoutVoices();
        EXPECT_EQ(state(), expected);
    }
}
} // namespace
