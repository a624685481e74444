#include "playback/NoteGroups.h"
#include "midi/MidiMetaEvent.h"
#include "notation/ArticulationRecord.h"
#include "notation/DynamicsChunk.h"
#include "notation/GlissChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/LongTremoloChunk.h"
#include "notation/TrillChunk.h"
#include "score/DrumPattern.h"
#include "tests/playback/ScoreMidiFixture.h"

#include <gtest/gtest.h>

using namespace midifix;

namespace {

constexpr int kQ = kNoteValueQuarter;
// Ticks a quarter in these tests, as the cases are stated.
constexpr int32_t kDivision = 480;

class Renderers : public ::testing::Test {
protected:
    void SetUp() override { doc.midi.SetTicksPerQuarter(kDivision); }
    CStemChunk* Stem(int system, int32_t x) {
        return static_cast<CStemChunk*>(doc.Event(doc.Measure(part, system), x)->GetVoiceChunk(0));
    }
    CMidiNote* NoteOf(CStemChunk* stem, int head = 0) {
        return dynamic_cast<CMidiNote*>(stem->GetNoteHeadAt(head)->GetMidiObject());
    }
    void Marks(CStemChunk* stem, std::initializer_list<std::pair<int, uint8_t>> bytes) {
        CArticulationRecord record = stem->GetArticulations();
        for (auto [index, value] : bytes)
            record.Set(index, value);
        stem->SetArticulations(record);
    }
    std::vector<CMidiTempo*> Tempos(int system) {
        std::vector<CMidiTempo*> out;
        for (const auto& e : doc.midi.GetPart(0)->GetSystem(system)->GetTempoTrackMeasure()->GetEvents())
            if (auto* t = dynamic_cast<CMidiTempo*>(e.get()); t && t->GetGroup())
                out.push_back(t);
        return out;
    }
    // Renders what the groups of the queued measures make.
    void Flush() { doc.midi.FlushUpdateQueues(true); }
    // Renders a measure of the track again, as after an edit.
    void Rerender(int system) {
        doc.Track()->GetMeasureAt(system)->QueueUpdate(true);
        Flush();
    }
    // A span group of the part that the test owns.
    template <class Group> Group* AdoptGroup() {
        return static_cast<Group*>(doc.midi.GetPart(0)->AdoptSpanGroup(this, std::make_unique<Group>()));
    }

    MidiDocument doc;
    CPart* part = nullptr;
};

} // namespace

TEST_F(Renderers, StaccatoAndTenutoLengths) {
    part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Melody(doc.Measure(part, 1), kQ, {C4, D4, E4, F4});
    Marks(Stem(0, 0x1000), {{CArticulationRecord::kStaccato, 1}, {CArticulationRecord::kStaccatoLength, 50}});
    Marks(Stem(0, 0x2000),
          {{CArticulationRecord::kStaccato, 1}, {CArticulationRecord::kStaccatoLength, 0x80 | 50}});
    // A tenuto on the last note of a middle measure goes on into the next; in the last measure it stops.
    Marks(Stem(0, 0x4000), {{CArticulationRecord::kTenuto, 1}, {CArticulationRecord::kTenutoLength, 20}});
    Marks(Stem(1, 0x4000), {{CArticulationRecord::kTenuto, 1}, {CArticulationRecord::kTenutoLength, 20}});
    doc.Finish();
    EXPECT_EQ(NoteOf(Stem(0, 0x1000))->GetDuration(), 240);
    EXPECT_EQ(NoteOf(Stem(0, 0x1000))->GetAltDuration(), 480);
    EXPECT_EQ(NoteOf(Stem(0, 0x2000))->GetDuration(), 480);
    CMidiNote* tenuto = NoteOf(Stem(0, 0x4000));
    EXPECT_EQ(tenuto->GetDuration(), 480);
    ASSERT_NE(tenuto->GetTieNext(), nullptr);
    EXPECT_EQ(tenuto->GetTieNext()->GetDuration(), 96);
    EXPECT_NE(tenuto->GetTieNext()->GetGroup(), nullptr);
    EXPECT_EQ(tenuto->GetTiedDuration(0), 576);
    EXPECT_EQ(NoteOf(Stem(1, 0x4000))->GetDuration(), 480);
    // Rendering again replaces the continuation instead of adding another.
    Rerender(0);
    EXPECT_EQ(NoteOf(Stem(0, 0x1000))->GetDuration(), 240);
    EXPECT_EQ(NoteOf(Stem(0, 0x4000))->GetTiedDuration(0), 576);
    EXPECT_EQ(doc.Notes(doc.Track()).size(), 9u);
}

TEST_F(Renderers, ALengthenedNoteEndsWhereItsPitchSoundsAgain) {
    part = doc.MakePart(1, 1);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, C4, D4, E4});
    // A tenuto of 20 percent more on the first C and on the D.
    for (int32_t x : {0x1000, 0x3000})
        Marks(Stem(0, x), {{CArticulationRecord::kTenuto, 1}, {CArticulationRecord::kTenutoLength, 20}});
    doc.Finish();
    // The first C stops where the second begins, else its note-off would cut that one short; the D has
    // another pitch after it and keeps its length.
    EXPECT_EQ(doc.Notes(doc.Track()),
              (std::vector<MidiDocument::Note>{
                  {0, 60, 480, 85}, {480, 60, 480, 85}, {960, 62, 576, 85}, {1440, 64, 480, 85}}));
    Rerender(0);
    EXPECT_EQ(NoteOf(Stem(0, 0x1000))->GetDuration(), 480);
}

TEST_F(Renderers, AccentsRaiseTheVelocityWithinMidiRange) {
    part = doc.MakePart(1, 1);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    const int32_t velocities[] = {100, 110, 90, 90};
    for (int i = 0; i < 4; ++i)
        Stem(0, 0x1000 * (i + 1))->GetNoteHeadAt(0)->SetVelocity(velocities[i]);
    for (int i = 0; i < 3; ++i)
        Marks(Stem(0, 0x1000 * (i + 1)), {{CArticulationRecord::kAccentKind, 1}});
    // A plain accent plays its strength percentage; bit 7 leaves it unplayed.
    Marks(Stem(0, 0x4000),
          {{CArticulationRecord::kAccent, 1}, {CArticulationRecord::kAccentStrength, 0x80 | 40}});
    doc.Finish();
    // 30 percent more, clamped to 127: 100 makes 130, sounding 127; 110 also 127; 90 makes 117.
    EXPECT_EQ(NoteOf(Stem(0, 0x1000))->GetVelocity(), 127);
    EXPECT_EQ(NoteOf(Stem(0, 0x2000))->GetVelocity(), 127);
    EXPECT_EQ(NoteOf(Stem(0, 0x3000))->GetVelocity(), 117);
    EXPECT_EQ(NoteOf(Stem(0, 0x4000))->GetVelocity(), 90);
    Marks(Stem(0, 0x4000), {{CArticulationRecord::kAccent, 1}, {CArticulationRecord::kAccentStrength, 40}});
    MeasureToMidi(doc.Measure(part, 0), doc.Track()->GetFirstMeasure());
    Rerender(0);
    EXPECT_EQ(NoteOf(Stem(0, 0x4000))->GetVelocity(), 126);
}

TEST_F(Renderers, CrescendoInterpolatesOverItsNotes) {
    part = doc.MakePart(1, 1);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Finish();
    CMidiPart* midiPart = doc.midi.GetPart(0);
    auto* crescendo = AdoptGroup<CMidiCrescendo>();
    crescendo->SetValues(40, 100);
    for (int i = 1; i <= 4; ++i)
        crescendo->AddNote(NoteOf(Stem(0, 0x1000 * i)));
    crescendo->QueueAllMeasures();
    Flush();
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(NoteOf(Stem(0, 0x1000 * i))->GetVelocity(), 40 + 20 * (i - 1)) << i;
    // Notes that all start at one tick take the start value.
    crescendo->RemoveAllNotes();
    crescendo->AddNote(NoteOf(Stem(0, 0x2000)));
    crescendo->QueueAllMeasures();
    Flush();
    EXPECT_EQ(NoteOf(Stem(0, 0x2000))->GetVelocity(), 40);
    midiPart->DestroySpanGroup(this);
}

TEST_F(Renderers, TrillSplitsAHalfNoteIntoSixteenPieces) {
    part = doc.MakePart(1, 1);
    doc.Chord(doc.Measure(part, 0), 0x1000, 0, kNoteValueHalf, {C5});
    doc.Chord(doc.Measure(part, 0), 0x2000, 0, kNoteValueHalf, {E5});
    doc.Finish();
    auto* trill = AdoptGroup<CMidiTrill>();
    trill->SetProperties(8, 0);
    trill->AddNote(NoteOf(Stem(0, 0x1000)));
    trill->QueueAllMeasures();
    Flush();
    std::vector<MidiDocument::Note> notes = doc.Notes(doc.Track());
    ASSERT_EQ(notes.size(), 17u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(notes[size_t(i)].tick, 60 * i);
        EXPECT_EQ(notes[size_t(i)].length, 60);
        EXPECT_EQ(notes[size_t(i)].pitch, i % 2 ? 74 : 72) << i;
    }
    EXPECT_EQ(trill->GetGeneratedCount(), 15);
    // Gone with its group, the trill leaves the written note whole at the next rendering.
    doc.midi.GetPart(0)->DestroySpanGroup(this);
    Rerender(0);
    ASSERT_EQ(doc.Notes(doc.Track()).size(), 2u);
    EXPECT_EQ(doc.Notes(doc.Track())[0].length, 960);
}

TEST_F(Renderers, MordentTurnAndTremoloPieces) {
    part = doc.MakePart(1, 1);
    doc.Melody(doc.Measure(part, 0), kQ, {C5, C5, C5, C5});
    Marks(Stem(0, 0x1000), {{CArticulationRecord::kMordent, 1}});
    Marks(Stem(0, 0x2000), {{CArticulationRecord::kTurn, 1}});
    Marks(Stem(0, 0x3000), {{CArticulationRecord::kTremoloStrokes, 2}});
    doc.Finish();
    std::vector<MidiDocument::Note> notes = doc.Notes(doc.Track());
    using N = MidiDocument::Note;
    const int v = notes.front().velocity;
    const std::vector<N> expected = {// Mordent: 60, 60 up, the rest.
                                     {0, 72, 60, v},
                                     {60, 74, 60, v},
                                     {120, 72, 360, v},
                                     // Turn: five pieces of 96, main, lower, main, upper, main.
                                     {480, 72, 96, v},
                                     {576, 71, 96, v},
                                     {672, 72, 96, v},
                                     {768, 74, 96, v},
                                     {864, 72, 96, v},
                                     // Tremolo of two strokes: every 120 ticks, 80 long.
                                     {960, 72, 80, v},
                                     {1080, 72, 80, v},
                                     {1200, 72, 80, v},
                                     {1320, 72, 80, v},
                                     {1440, 72, 480, v}};
    EXPECT_EQ(notes, expected);
}

TEST_F(Renderers, OfSeveralOrnamentsOnANoteTheFirstRegisteredSounds) {
    part = doc.MakePart(1, 1);
    doc.Chord(doc.Measure(part, 0), 0x1000, 0, kNoteValueWhole, {C5});
    Marks(Stem(0, 0x1000), {{CArticulationRecord::kMordent, 1}});
    doc.Finish();
    auto* trill = AdoptGroup<CMidiTrill>();
    trill->AddNote(NoteOf(Stem(0, 0x1000)));
    EXPECT_FALSE(trill->RulesNote(NoteOf(Stem(0, 0x1000))));
    trill->QueueAllMeasures();
    Flush();
    // The mordent's three pieces, no trill.
    EXPECT_EQ(doc.Notes(doc.Track()).size(), 3u);
    EXPECT_EQ(trill->GetGeneratedCount(), 0);
    doc.midi.GetPart(0)->DestroySpanGroup(this);
}

TEST_F(Renderers, FermataSlowsTheTempoAndRestoresIt) {
    part = doc.MakePart(1, 1);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    Stem(0, 0x2000)->SetFermata(1);
    doc.Finish();
    std::vector<CMidiTempo*> tempos = Tempos(0);
    ASSERT_EQ(tempos.size(), 2u);
    EXPECT_EQ(tempos[0]->GetTime(), 480);
    EXPECT_EQ(tempos[0]->GetBpm(), 60);
    EXPECT_EQ(tempos[1]->GetTime(), 960);
    EXPECT_EQ(tempos[1]->GetMicroseconds(), 500000);
    // Without its fermata the stem's tempo events go at the next conversion.
    Stem(0, 0x2000)->SetFermata(0);
    MeasureToMidi(doc.Measure(part, 0), doc.Track()->GetFirstMeasure());
    Rerender(0);
    EXPECT_TRUE(Tempos(0).empty());
}

TEST_F(Renderers, AFermataEndingInsideASlowerOneKeepsItsTempo) {
    part = doc.MakePart(1, 1);
    CMeasure* m = doc.Measure(part, 0);
    doc.Chord(m, 0x1000, 0, kNoteValueHalf, {C5}, 1)->SetFermata(1);
    doc.Chord(m, 0x3000, 0, kQ, {D5});
    doc.Rest(m, 0x1000, 1, kQ);
    doc.Chord(m, 0x2000, 1, kQ, {C4})->SetFermata(1);
    doc.Rest(m, 0x3000, 1, kNoteValueHalf);
    doc.Finish();
    std::vector<std::pair<int32_t, int32_t>> got;
    for (CMidiTempo* tempo : Tempos(0))
        got.emplace_back(tempo->GetTime(), tempo->GetMicroseconds());
    // Both slow to 60 bpm; the inner one ends at 960 still slowed, the outer one restores 120 bpm.
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{
                       {0, 1000000}, {480, 1000000}, {960, 1000000}, {1440, 500000}}));
}

TEST_F(Renderers, AccelerandoStepsEveryTenthOfItsLength) {
    part = doc.MakePart(1, 1);
    doc.Chord(doc.Measure(part, 0), 0x1000, 0, kNoteValueWhole, {C4});
    doc.Finish();
    CMidiMeasure* tempoMeasure = doc.midi.GetPart(0)->GetSystem(0)->GetTempoTrackMeasure();
    auto* line = AdoptGroup<CMidiAccelerando>();
    line->SetValues(0, 1000, 100, 150);
    line->AddMeasure(tempoMeasure);
    tempoMeasure->QueueUpdate(true);
    Flush();
    std::vector<CMidiTempo*> tempos = Tempos(0);
    ASSERT_EQ(tempos.size(), 10u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(tempos[size_t(i)]->GetTime(), 100 * (i + 1));
        // 120 bpm to 180, reached one step before the end.
        EXPECT_EQ(tempos[size_t(i)]->GetBpm(), 120 + 100 * (i + 1) * 60 / 900) << i;
    }
    EXPECT_EQ(tempos[9]->GetTime(), 1000);
    EXPECT_EQ(tempos[9]->GetMicroseconds(), 500000);
    doc.midi.GetPart(0)->DestroySpanGroup(this);
}

TEST_F(Renderers, SwingPlaysBeamedEighthsLongShort) {
    part = doc.MakePart(1, 1);
    CMeasure* m = doc.Measure(part, 0);
    CStemChunk* a = doc.Chord(m, 0x1000, 0, kNoteValueEighth, {C4});
    CStemChunk* b = doc.Chord(m, 0x1800, 0, kNoteValueEighth, {D4});
    doc.Chord(m, 0x2000, 0, kNoteValueHalf, {E4});
    doc.Chord(m, 0x3000, 0, kQ, {F4});
    doc.Beam(part, {a, b});
    doc.Finish();
    doc.midi.SetSwingStyle(std::make_unique<CStyleSwing>());
    EXPECT_EQ(NoteOf(a)->GetDuration(), 320);
    EXPECT_EQ(NoteOf(b)->GetTime(), 320);
    EXPECT_EQ(NoteOf(b)->GetDuration(), 160);
    EXPECT_EQ(NoteOf(b)->GetAltTime(), 240);
    doc.midi.SetSwingStyle(nullptr);
    EXPECT_EQ(NoteOf(a)->GetDuration(), 240);
    EXPECT_EQ(NoteOf(b)->GetTime(), 240);
}

TEST_F(Renderers, SwingPairsTheLastEighthOfAMeasureWithTheFirstOfTheNext) {
    part = doc.MakePart(1, 2);
    CMeasure* first = doc.Measure(part, 0);
    CMeasure* second = doc.Measure(part, 1);
    doc.Chord(first, 0x1000, 0, kNoteValueHalf, {C4});
    doc.Chord(first, 0x2000, 0, kQ, {D4});
    doc.Chord(first, 0x3000, 0, kNoteValueEighth, {E4});
    CStemChunk* a = doc.Chord(first, 0x3800, 0, kNoteValueEighth, {F4});
    CStemChunk* b = doc.Chord(second, 0x1000, 0, kNoteValueEighth, {G4});
    doc.Beam(part, {a, b});
    doc.Finish();
    doc.midi.SetSwingStyle(std::make_unique<CStyleSwing>());
    // The long half goes on over the barline, tied; the short half follows it.
    std::vector<MidiDocument::Note> notes = doc.Notes(doc.Track());
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(notes[3], (MidiDocument::Note{1680, 65, 240, 85}));
    EXPECT_EQ(notes[4], (MidiDocument::Note{1920, 65, 80, 85}));
    EXPECT_EQ(notes[5], (MidiDocument::Note{2000, 67, 160, 85}));
    EXPECT_NE(NoteOf(a)->GetTieNext(), nullptr);
    // Rendering the second measure alone gives the same.
    Rerender(1);
    EXPECT_EQ(doc.Notes(doc.Track()), notes);
    doc.midi.SetSwingStyle(nullptr);
    EXPECT_EQ(doc.Notes(doc.Track()).size(), 5u);
}

TEST_F(Renderers, SwingKeepsWhatItGeneratedInPlayOrderWhenOneMeasureRendersAlone) {
    // Beamed eighths across both barlines of three measures: the long half of each pair goes on into the
    // next measure, made there when that measure renders.
    part = doc.MakePart(1, 3);
    CMeasure* m0 = doc.Measure(part, 0);
    CMeasure* m1 = doc.Measure(part, 1);
    CMeasure* m2 = doc.Measure(part, 2);
    doc.Chord(m0, 0x1000, 0, kNoteValueHalf, {C4});
    doc.Chord(m0, 0x2000, 0, kQ, {D4});
    doc.Chord(m0, 0x3000, 0, kNoteValueEighth, {E4});
    CStemChunk* a = doc.Chord(m0, 0x3800, 0, kNoteValueEighth, {F4});
    CStemChunk* b = doc.Chord(m1, 0x1000, 0, kNoteValueEighth, {G4});
    for (int32_t x : {0x1800, 0x2000, 0x2800})
        doc.Chord(m1, x, 0, kQ, {A4});
    CStemChunk* c = doc.Chord(m1, 0x3000, 0, kNoteValueEighth, {F4});
    CStemChunk* d = doc.Chord(m2, 0x1000, 0, kNoteValueEighth, {G4});
    doc.Chord(m2, 0x1800, 0, kNoteValueHalf, {C4});
    doc.Chord(m2, 0x2000, 0, kQ, {D4});
    doc.Chord(m2, 0x2800, 0, kNoteValueEighth, {E4});
    doc.Beam(part, {a, b});
    doc.Beam(part, {c, d});
    doc.Finish();
    doc.midi.SetSwingStyle(std::make_unique<CStyleSwing>());
    CMidiStyle* style = doc.midi.GetSwingStyle();
    auto measuresOfGenerated = [&]() {
        std::vector<CMidiMeasure*> out;
        for (int32_t i = 0; i < style->GetGeneratedCount(); ++i)
            out.push_back(style->GetGenerated(i)->GetMeasure());
        return out;
    };
    const std::vector<CMidiMeasure*> inOrder{doc.Track()->GetMeasureAt(1), doc.Track()->GetMeasureAt(2)};
    EXPECT_EQ(measuresOfGenerated(), inOrder);
    // The middle measure again, alone: what it makes goes back before what the last one made.
    doc.Track()->GetMeasureAt(1)->QueueUpdate(false);
    Flush();
    EXPECT_EQ(measuresOfGenerated(), inOrder);
    doc.midi.SetSwingStyle(nullptr);
}

TEST(DrumTrack, FillsCoveredMeasuresAndKeepsPanAndVolume) {
    MidiDocument doc;
    CPart* part = doc.MakePart(1, 6);
    doc.Finish();
    CDrumTrackPlan& plan = doc.score->DrumPlan();
    plan.InsertEntry("", 0, 3);
    CDrumPattern* pattern = plan.GetEntry(0);
    ASSERT_NE(pattern, nullptr);
    // A hit on every beat, and one on the last beat two beats long.
    for (uint8_t beat = 0; beat < 4; ++beat)
        pattern->AddEvent({0, beat, 0, 36, 250, 100});
    pattern->AddEvent({0, 3, 0, 49, 2000, 90});
    doc.score->SetDrumPlan(&plan, part);
    CMidiTrack* drums = doc.midi.GetPart(0)->GetDrumTrack();
    ASSERT_NE(drums, nullptr);
    EXPECT_EQ(drums->GetName(), "Automatic drum track");
    EXPECT_FALSE(doc.midi.GetPart(0)->CanDeleteTrack(drums));
    auto notesIn = [&](int i) {
        int n = 0;
        for (const auto& e : drums->GetMeasureAt(i)->GetEvents())
            if (e->GetStatus() == kStatusNoteOn)
                ++n;
        return n;
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(notesIn(i), 5) << i;
    EXPECT_EQ(notesIn(4), 0);
    // The cymbal on the last beat is cut at the measure's end.
    CMidiNote* cymbal = drums->GetFirstMeasure()->FindNote(360, 49);
    ASSERT_NE(cymbal, nullptr);
    EXPECT_EQ(cymbal->GetDuration(), 120);
    // The pan controller of the first measure keeps a user's value across a refill.
    auto* pan =
        static_cast<CMidiControlEvent*>(drums->GetFirstMeasure()->FindFirstMatching(-1, kStatusControl, 10));
    ASSERT_NE(pan, nullptr);
    pan->SetMsb(20);
    drums->RefreshDrumMeasures(doc.midi.GetPart(0)->GetFirstSystem());
    pan =
        static_cast<CMidiControlEvent*>(drums->GetFirstMeasure()->FindFirstMatching(-1, kStatusControl, 10));
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->GetValue() >> 7, 20);
    EXPECT_NE(drums->GetFirstMeasure()->FindFirstMatching(-1, kStatusControl, 7), nullptr);
    EXPECT_EQ(notesIn(0), 5);
    // The score file keeps the drum track's pan for the current part, and the volume it was read with.
    doc.score->SetCurrentPart(part);
    {
        treefix::TreeDocument loaded;
        CZazReader reader(doc.Save());
        ASSERT_TRUE(loaded.score->LoadZAZ(&loaded, reader, false));
        EXPECT_EQ(loaded.score->GetDrumPan(), 20);
        EXPECT_EQ(loaded.score->GetDrumVolume(), doc.score->GetDrumVolume());
    }
    // No plan entry: the drum track goes with SetDrumPlan(null).
    doc.score->SetDrumPlan(nullptr, part);
    EXPECT_EQ(doc.midi.GetPart(0)->GetDrumTrack(), nullptr);
}

TEST_F(Renderers, HairpinsAndTrillLinesOfTheScoreRender) {
    part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Chord(doc.Measure(part, 1), 0x1000, 0, kNoteValueHalf, {C5});
    doc.Chord(doc.Measure(part, 1), 0x3000, 0, kNoteValueHalf, {E5});
    doc.direct.Begin(0);
    CHairpinChunkData* hairpin =
        CreateHairpinWithUndo(&doc.direct, 1, doc.Measure(part, 0), 0x0800, doc.Measure(part, 0), 0x4800);
    CTrillChunkData* trill =
        CreateTrillWithUndo(&doc.direct, doc.Measure(part, 1), 0x0800, doc.Measure(part, 1), 0x1800);
    doc.direct.End();
    ASSERT_NE(hairpin, nullptr);
    ASSERT_NE(trill, nullptr);
    hairpin->SetBeginVelocity(40);
    hairpin->SetEndVelocity(100);
    hairpin->CollectMembers();
    trill->SetTrillLevel(8);
    trill->CollectMembers();
    doc.Finish();
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(NoteOf(Stem(0, 0x1000 * i))->GetVelocity(), 40 + 20 * (i - 1)) << i;
    // The half note under the trill sounds as 16 pieces, the other half note whole.
    EXPECT_EQ(doc.Notes(doc.Track()).size(), 4u + 16u + 1u);
}

namespace {

CGlissChunkData* Glissando(MidiDocument& doc, CStemChunk* from, CStemChunk* to) {
    CStaff* staff = from->GetMeasure()->GetStaff();
    const int32_t id = doc.direct.NextObjectId();
    doc.direct.Execute(std::make_unique<COpLongChunkCreate>(staff, kTagGlissandoData, id, 0));
    auto* gliss = dynamic_cast<CGlissChunkData*>(staff->FindAttachedObject(id));
    if (gliss) {
        doc.direct.Execute(std::make_unique<COpLongChunkAssociate>(gliss, from->GetNoteHeadAt(0)));
        doc.direct.Execute(std::make_unique<COpLongChunkAssociate>(gliss, to->GetNoteHeadAt(0)));
    }
    return gliss;
}

} // namespace

TEST_F(Renderers, GlissandoPlaysEveryPitchBetweenItsNotes) {
    part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, G4, E4, F4});
    // Across the barline: from the last quarter of the first measure to the first of the second.
    doc.Chord(doc.Measure(part, 1), 0x1000, 0, kQ, {G4});
    doc.direct.Begin(0);
    ASSERT_NE(Glissando(doc, Stem(0, 0x1000), Stem(0, 0x2000)), nullptr);
    // A semitone has no pitch between: not played.
    ASSERT_NE(Glissando(doc, Stem(0, 0x3000), Stem(0, 0x4000)), nullptr);
    doc.Finish();
    using Note = MidiDocument::Note;
    std::vector<Note> expected;
    // C4 to G4 over both quarters: eight steps of 120 ticks, the end note last.
    for (int i = 0; i < 8; ++i)
        expected.push_back({120 * i, 60 + i, 120, 85});
    expected.push_back({960, 64, 480, 85});
    expected.push_back({1440, 65, 480, 85});
    expected.push_back({1920, 67, 480, 85});
    EXPECT_EQ(doc.Notes(doc.Track()), expected);

    // F4 at the end of the first measure to G4 in the second: only the first measure renders, its
    // steps going on into the second, where the end note starts after them.
    doc.direct.Begin(0);
    ASSERT_NE(Glissando(doc, Stem(0, 0x4000), Stem(1, 0x1000)), nullptr);
    doc.direct.End();
    doc.midi.AttachScore(doc.score.get());
    std::vector<Note> notes = doc.Notes(doc.Track());
    ASSERT_EQ(notes.size(), 9u + 4u);
    EXPECT_EQ(notes[9], (Note{1440, 65, 320, 85}));
    EXPECT_EQ(notes[10], (Note{1760, 66, 160, 85}));
    EXPECT_EQ(notes[11], (Note{1920, 66, 160, 85})) << "tied on over the barline";
    EXPECT_EQ(notes[12], (Note{2080, 67, 320, 85}));
}

TEST_F(Renderers, TwoNoteTremoloAlternatesItsNotes) {
    part = doc.MakePart(1, 1);
    // Two written halves under a tremolo beam sound a half note together.
    doc.Chord(doc.Measure(part, 0), 0x1000, 0, kNoteValueHalf, {C4});
    doc.Chord(doc.Measure(part, 0), 0x2000, 0, kNoteValueHalf, {E4});
    doc.Chord(doc.Measure(part, 0), 0x3000, 0, kNoteValueHalf, {G4});
    doc.direct.Begin(0);
    CLongTremoloChunkData* tremolo =
        CreateTwoNoteTremoloWithUndo(&doc.direct, Stem(0, 0x1000), Stem(0, 0x2000));
    ASSERT_NE(tremolo, nullptr);
    tremolo->SetProperty(CLongTremoloChunkData::kPropertyStrokes, 2);
    doc.Finish();
    // Strokes 2 at 480 a quarter: a stroke every 120 ticks, each played 80 long, first note first.
    std::vector<MidiDocument::Note> notes = doc.Notes(doc.Track());
    ASSERT_EQ(notes.size(), 8u + 1u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(notes[size_t(i)], (MidiDocument::Note{120 * i, i % 2 ? 64 : 60, 80, 85})) << i;
    EXPECT_EQ(notes[8], (MidiDocument::Note{960, 67, 960, 85}));
}

namespace {

// The groups of a kind registered with a measure.
int GroupsOfKind(const CMidiMeasure* measure, int32_t kind) {
    int count = 0;
    for (const CMidiNoteGroup* group : measure->GetNoteGroups())
        count += group->GetKind() == kind;
    return count;
}

} // namespace

TEST_F(Renderers, AStaffFeedsItsSpansRenderersAgain) {
    part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Melody(doc.Measure(part, 1), kQ, {C4, D4, E4, F4});
    doc.direct.Begin(0);
    CHairpinChunkData* hairpin =
        CreateHairpinWithUndo(&doc.direct, 1, doc.Measure(part, 0), 0x0800, doc.Measure(part, 1), 0x4800);
    doc.direct.End();
    ASSERT_NE(hairpin, nullptr);
    hairpin->SetBeginVelocity(40);
    hairpin->SetEndVelocity(110);
    hairpin->CollectMembers();
    doc.Finish();
    // Eight quarters over two measures, 10 louder each.
    auto velocities = [&]() {
        std::vector<int32_t> out;
        for (int system = 0; system < 2; ++system)
            for (int32_t x = 0x1000; x <= 0x4000; x += 0x1000)
                out.push_back(NoteOf(Stem(system, x))->GetVelocity());
        return out;
    };
    EXPECT_EQ(velocities(), (std::vector<int32_t>{40, 50, 60, 70, 80, 90, 100, 110}));
    // The hairpin turns round under the model: fed again, its renderer takes the new values.
    hairpin->SetBeginVelocity(110);
    hairpin->SetEndVelocity(40);
    part->GetSystemManager()->GetStaff(0)->UpdateSpanRenderers();
    Flush();
    EXPECT_EQ(velocities(), (std::vector<int32_t>{110, 100, 90, 80, 70, 60, 50, 40}));
    // A staff without a track has nothing to feed.
    CStaff loose(TakeNextId(doc.counter));
    loose.UpdateSpanRenderers();
}

// A note moved into another measure attaches there, and its groups register again with the measures of
// their notes: the staccato leaves the measure it no longer has a note in.
TEST_F(Renderers, AnArticulationLeavesAMeasureWithItsLastNote) {
    part = doc.MakePart(1, 2);
    doc.Melody(doc.Measure(part, 0), kQ, {C4, D4, E4, F4});
    doc.Melody(doc.Measure(part, 1), kQ, {C4});
    CStemChunk* stem = Stem(0, 0x4000);
    Marks(stem, {{CArticulationRecord::kStaccato, 1}, {CArticulationRecord::kStaccatoLength, 50}});
    doc.Finish();
    CMidiMeasure* first = doc.Track()->GetMeasureAt(0);
    CMidiMeasure* second = doc.Track()->GetMeasureAt(1);
    ASSERT_EQ(GroupsOfKind(first, CMidiNoteGroup::kStaccato), 1);
    CMidiNote* note = NoteOf(stem);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->GetDuration(), 240);
    // The note moves into the next measure: its staccato goes with it and renders there.
    ASSERT_TRUE(doc.Track()->MoveNote(note, 1920 + 480, 480));
    second = doc.Track()->GetMeasureAt(1);
    EXPECT_EQ(note->GetMeasure(), second);
    EXPECT_EQ(GroupsOfKind(first, CMidiNoteGroup::kStaccato), 0);
    EXPECT_EQ(GroupsOfKind(second, CMidiNoteGroup::kStaccato), 1);
    second->RenderNoteGroups();
    EXPECT_EQ(note->GetDuration(), 240);
    // Deleted there, the note takes the group out of that measure's list as well.
    note->DetachFromMeasure(true);
    EXPECT_EQ(GroupsOfKind(second, CMidiNoteGroup::kStaccato), 0);
    second->RenderNoteGroups();
    first->RenderNoteGroups();
}

TEST_F(Renderers, AFermataTakesItsStemsNotesAgainWhenAttached) {
    part = doc.MakePart(1, 1);
    CStemChunk* stem = doc.Chord(doc.Measure(part, 0), 0x1000, 0, kNoteValueHalf, {C4, E4});
    stem->SetFermata(1);
    doc.Rest(doc.Measure(part, 0), 0x2000, 0, kNoteValueHalf)->SetFermata(1);
    doc.Finish();
    CMidiMeasure* measure = doc.Track()->GetFirstMeasure();
    std::vector<CMidiFermata*> fermatas;
    for (CMidiNoteGroup* group : measure->GetNoteGroups())
        if (auto* fermata = dynamic_cast<CMidiFermata*>(group))
            fermatas.push_back(fermata);
    ASSERT_EQ(fermatas.size(), 2u);
    CMidiFermata* onStem = fermatas[0]->GetChunk() == stem ? fermatas[0] : fermatas[1];
    CMidiFermata* onRest = onStem == fermatas[0] ? fermatas[1] : fermatas[0];
    auto holds = [&](CMidiNote* note) {
        const std::vector<CMidiNote*>& notes = onStem->GetNotes();
        return note && std::find(notes.begin(), notes.end(), note) != notes.end();
    };
    EXPECT_EQ(onStem->GetNotes().size(), 2u);
    EXPECT_TRUE(holds(NoteOf(stem, 0)) && holds(NoteOf(stem, 1)));
    EXPECT_TRUE(onRest->GetNotes().empty());
    const size_t tempos = Tempos(0).size();
    EXPECT_GE(tempos, 3u);
    // A notehead's note goes with the notehead; a new head gets its note, which the fermata takes when
    // attached again, staying with its column's measure and the tempo track's.
    DeleteNoteHead(stem->GetNoteHeadAt(1));
    EXPECT_EQ(onStem->GetNotes().size(), 1u);
    EXPECT_TRUE(holds(NoteOf(stem, 0)));
    CNoteChunk* head = stem->AddNewNoteHead(TakeNextId(doc.counter), G4);
    ASSERT_NE(NoteChunkToMidi(head, measure, nullptr), nullptr);
    EXPECT_FALSE(holds(dynamic_cast<CMidiNote*>(head->GetMidiObject())));
    onStem->AttachToMeasures();
    EXPECT_EQ(onStem->GetNotes().size(), 2u);
    EXPECT_TRUE(holds(dynamic_cast<CMidiNote*>(head->GetMidiObject())));
    EXPECT_EQ(onStem->GetMeasures().size(), 2u);
    EXPECT_EQ(GroupsOfKind(measure, CMidiNoteGroup::kFermata), 2);
    EXPECT_EQ(Tempos(0).size(), tempos);
    measure->QueueUpdate(true);
    Flush();
    EXPECT_EQ(Tempos(0).size(), tempos);
}
