/*
 * Checks beams from three sides: the links between a beam and its stems, the line and partial
 * beams worked out from them, and the undo, save and load of both. A test adds events with one
 * stem and one head each, then names the stems by the order in which it added them. BeamStems
 * creates a beam, associates those stems and positions the line last. The beam keeps the stems in
 * score order and has one segment for each measure it touches; the segments hold the level records
 * that are checked for partial beams. Since undo can re-create stems and beams, the tests look
 * them up again through their events or ids. The last tests need no document and check the level
 * table alone.
 */
#include "notation/BeamChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HitRect.h"
#include "tests/notation/SpanFixture.h"
#include "tests/score/ZazFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using spanfix::SpanDocument;
using spanfix::XOf;

namespace {

// Pitches count in staff steps, so the names a third apart differ by 2. Multiplied by
// height::kUnit they become heights, the scale on which stem ends and beam lines are compared.
constexpr int32_t kG4 = 0x88002;
constexpr int32_t kB4 = 0x88004;
constexpr int32_t kD5 = 0x88006;
constexpr int32_t kF5 = 0x88008;
// Each further note value adds one more beam line, so the sixteenth comes right after the eighth.
constexpr int kSixteenth = kNoteValueEighth + 1;
// Palette ids of a stem's place in its beam.
constexpr int kRightBeam = 16410;
constexpr int kMiddleBeam = 16411;
constexpr int kLeftBeam = 16412;

// Provides a document of four systems and two staves, plus helpers that make and find stems and
// beams. It starts without events, so stem 0 is the first one a test adds.
class BeamedStems : public ::testing::Test {
protected:
    static void SetUpTestSuite() { treefix::RegisterKinds(); }

    // A stem with one head in a new event at `position` of the measure; the event stands at the x the
    // position has in the fixture's systems, as a layout would have put it.
    CVerticalEventChunk* AddEvent(CMeasure* measure, int32_t position, int code, int32_t head,
                                  bool up = true) {
        auto owned = std::make_unique<CVerticalEventChunk>(TakeNextId(doc.counter));
        owned->SetPosition(position);
        CVerticalEventChunk* event = owned.get();
        EXPECT_TRUE(measure->AddChunkDirect(std::move(owned)));
        // Layout reads an event's x from its hit rectangle. No drawing takes place here, so the
        // rectangle is made by hand; without it the beam would have no x positions to work with.
        const int32_t rect = pool.Take();
        pool.Get(rect).Set(event, XOf(position), 0, XOf(position) + 1, 0, XOf(position));
        event->AddHitRect(&pool, rect);
        CStemChunk* stem = CreateStemWithUndo(&doc.Direct(), event, 0, code);
        EXPECT_NE(stem, nullptr);
        // The sign of the length is the direction: a negative length makes the stem point down.
        if (!up)
            stem->SetStemLength(-CStemChunk::kDefaultStemLength);
        EXPECT_NE(CreateNoteHeadWithUndo(&doc.Direct(), stem, head), nullptr);
        // The order of adding, not the score order, gives the index that Stem and BeamStems use.
        events.push_back(event);
        return event;
    }
    // Stems are found afresh through their events: undoing a deletion re-creates them.
    CStemChunk* Stem(size_t i) const { return static_cast<CStemChunk*>(events[i]->GetVoiceChunk(0)); }
    CBeamChunkData* FindBeam(int32_t id, int staff = 0) const {
        // Gives nullptr when the id is gone or belongs to another kind of object, which the tests
        // use to see that a beam was deleted.
        return dynamic_cast<CBeamChunkData*>(doc.Staff(staff)->FindAttachedObject(id));
    }
    // A beam over the given stems, made the way the editor beams notes.
    CBeamChunkData* BeamStems(COperationRecorder& r, std::vector<size_t> which, int staff = 0) {
        CBeamChunkData* beam = CBeamChunkData::CreateBeamDataWithUndo(&r, doc.Staff(staff));
        if (!beam)
            return nullptr;
        // The stems may be given in any order, because the beam sorts them itself.
        for (size_t i : which)
            beam->AssociateWithUndo(&r, Stem(i));
        // Comes after the loop, since the line is worked out from the heads of all the stems and
        // from the first stem's direction.
        beam->AutoPositionWithUndo(&r);
        return beam;
    }

    // Runs `edit` as one undo step, then undoes and redoes it twice: the saved bytes before and after the
    // step come back each time. The step is undone at the end.
    void CheckStep(const char* what, const std::function<void(COperationRecorder&)>& edit) {
        bvtest::CheckUndoRedoStep(doc, what, kCaptionBeamNotes, edit);
    }

    // Where the stem's beamed end stands, in height units.
    static int32_t BeamedEnd(const CStemChunk* stem) {
        // The beamed end lies beyond the head furthest along the stem: the lowest head for a stem
        // that points down, the highest for one that points up. The stem height carries its sign,
        // so adding it works both ways.
        return (stem->IsStemDown() ? stem->GetBottomHeight() : stem->GetTopHeight()) * height::kUnit +
               stem->GetStemHeight();
    }

    // The pool outlives the events that hold its rectangles.
    CHitRectPool pool{64};
    // Members are destroyed in reverse order, so being declared after the pool makes the document
    // and its events go first.
    SpanDocument doc{4, 2};
    std::vector<CVerticalEventChunk*> events;
};

TEST_F(BeamedStems, StemsAndBeamKnowEachOtherInScoreOrder) {
    // Added out of order on purpose: in the score, stem 1 at 0x1000 comes before stem 0 at 0x4000,
    // and stem 2 follows in the next system.
    AddEvent(doc.Measure(0), 0x4000, kNoteValueEighth, kG4);
    AddEvent(doc.Measure(0), 0x1000, kNoteValueEighth, kB4);
    AddEvent(doc.Measure(1), 0x0800, kNoteValueEighth, kD5);
    CBeamChunkData* beam = BeamStems(doc.Direct(), {0, 2, 1});
    ASSERT_NE(beam, nullptr);
    // Sorted by system, then by the event's place in its measure.
    ASSERT_EQ(beam->GetStemCount(), 3);
    EXPECT_EQ(beam->Stems()[0], Stem(1));
    EXPECT_EQ(beam->Stems()[1], Stem(0));
    EXPECT_EQ(beam->Stems()[2], Stem(2));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Stem(i)->GetBeam(), beam) << i;
        ASSERT_NE(Stem(i)->GetBeamSegment(), nullptr) << i;
        // A stem's segment is the one in its own measure, so the third stem has a different
        // segment from the first two.
        EXPECT_EQ(Stem(i)->GetBeamSegment()->GetMeasure(), Stem(i)->GetMeasure()) << i;
    }
    // The id follows the place in the score, not the index: stem 1 comes first and has its beam to
    // the right, stem 0 lies between, and stem 2 ends the beam.
    EXPECT_EQ(Stem(1)->GetSymbolId2(nullptr), kRightBeam);
    EXPECT_EQ(Stem(0)->GetSymbolId2(nullptr), kMiddleBeam);
    EXPECT_EQ(Stem(2)->GetSymbolId2(nullptr), kLeftBeam);
    EXPECT_TRUE(Stem(1)->IsFirstOfBeam());
    // An event moved past another stem of the beam takes its place in the order, and back.
    events[0]->SetPosition(0x0800);
    // 0x0800 lies before stem 1's 0x1000, so stem 0 now comes first. Nothing asks the beam to
    // sort; moving the event has to be enough.
    EXPECT_EQ(beam->Stems()[0], Stem(0));
    events[0]->SetPosition(0x4000);
    EXPECT_EQ(beam->Stems()[1], Stem(0));

    // A stem already in a beam refuses another one.
    CBeamChunkData* other = CBeamChunkData::CreateBeamDataWithUndo(&doc.Direct(), doc.Staff());
    // The refusal must leave both sides alone: the new beam stays empty and the stem keeps the
    // beam it has.
    other->AddStem(Stem(0));
    EXPECT_EQ(other->GetStemCount(), 0);
    EXPECT_EQ(Stem(0)->GetBeam(), beam);

    // Leaving the beam, from either side, unlinks both.
    beam->RemoveStem(Stem(2));
    EXPECT_EQ(Stem(2)->GetBeam(), nullptr);
    EXPECT_EQ(Stem(2)->GetBeamSegment(), nullptr);
    // The second measure has no stem left, so its segment goes and the one in the first measure
    // remains.
    EXPECT_EQ(beam->Segments().size(), 1u);
    // The same separation started from the stem's side; the beam has to drop the stem too.
    Stem(0)->SetBeam(nullptr);
    EXPECT_EQ(beam->GetStemCount(), 1);
    // A stem that goes away leaves no pointer behind, and a beam it leaves empty goes too.
    const int32_t id = beam->GetId();
    Stem(1)->DeleteWithUndo(&doc.Direct(), nullptr);
    // Looked up by id, because the beam pointer is no longer valid once its last stem has taken it
    // along.
    EXPECT_EQ(FindBeam(id), nullptr);
}

TEST_F(BeamedStems, BeamingWithNeighboursJoinsTheirBeamsIntoTheNextOne) {
    for (int32_t p : {0x1000, 0x2000, 0x3000, 0x4000})
        AddEvent(doc.Measure(0), p, kNoteValueEighth, kG4);
    // The first stem of the measure has no previous neighbour to beam with.
    Stem(0)->BeamWithPreviousWithUndo(&doc.Direct());
    EXPECT_FALSE(Stem(0)->IsBeamed());
    CheckStep("beam with next", [&](COperationRecorder& r) {
        // Neither stem has a beam yet, so one is created for the two of them.
        Stem(0)->BeamWithNextWithUndo(&r);
        EXPECT_EQ(Stem(0)->GetBeam(), Stem(1)->GetBeam());
        ASSERT_NE(Stem(0)->GetBeam(), nullptr);
        EXPECT_EQ(Stem(0)->GetBeam()->GetStemCount(), 2);
    });
    // A beam of a single stem is allowed and gives stem 1 a beamed neighbour on its left.
    CBeamChunkData* first = BeamStems(doc.Direct(), {0});
    CBeamChunkData* second = BeamStems(doc.Direct(), {2, 3});
    ASSERT_TRUE(first && second);
    // When both neighbours have beams, the next one's survives. It takes in stem 1 and the stem of
    // the first beam, 1 + 1 + 2 = 4 stems, and the emptied beam leaves the staff.
    const int32_t kept = second->GetId();
    CheckStep("beam with both", [&](COperationRecorder& r) {
        Stem(1)->BeamWithNeighboursWithUndo(&r);
        ASSERT_NE(FindBeam(kept), nullptr);
        EXPECT_EQ(FindBeam(kept)->GetStemCount(), 4);
        EXPECT_EQ(doc.Staff()->AttachedObjects().size(), 1u);
    });
}

// The clipboard's association of the copied stems.
class StemPasteMap : public IPasteMap {
public:
    CMeasure* MapMeasure(int32_t, int32_t) const override { return nullptr; }
    // An id that was not copied yields nullptr. The measure lookup above always does, since a
    // beam's copy is built from its stems.
    CChunk* MapChunk(int32_t id) const override {
        auto it = stems.find(id);
        return it == stems.end() ? nullptr : it->second;
    }
    std::map<int32_t, CChunk*> stems;
};

TEST_F(BeamedStems, ACloneTakesTheCopiedStemsAndMovesWithTheirHeads) {
    AddEvent(doc.Measure(0), 0x1000, kNoteValueEighth, kG4);
    AddEvent(doc.Measure(0), 0x2000, kNoteValueEighth, kB4);
    // The copies stand two systems further on. The first goes from G4 to B4, which is two steps
    // up, and this decides how far the cloned line moves.
    AddEvent(doc.Measure(2), 0x1000, kNoteValueEighth, kB4);
    AddEvent(doc.Measure(2), 0x2000, kNoteValueEighth, kD5);
    CBeamChunkData* beam = BeamStems(doc.Direct(), {0, 1});
    ASSERT_NE(beam, nullptr);
    StemPasteMap map;
    // Maps the id of each original stem to the stem that stands for it in the copy, in the same
    // order.
    map.stems = {{Stem(0)->GetId(), Stem(2)}, {Stem(1)->GetId(), Stem(3)}};
    beam->CloneInto(doc.Staff(), &doc.Direct(), map, 0, 0);
    CBeamChunkData* copy = Stem(2)->GetBeam();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, beam);
    EXPECT_EQ(copy->GetStemCount(), 2);
    EXPECT_EQ(Stem(3)->GetBeam(), copy);
    // The first copied head stands two steps higher: so does the line.
    EXPECT_EQ(copy->GetStartHeight(), beam->GetStartHeight() + 2 * height::kUnit);
    EXPECT_EQ(copy->GetEndHeight(), beam->GetEndHeight() + 2 * height::kUnit);
}

TEST_F(BeamedStems, EighthSixteenthEighthPutsThePartialBeamOnTheHookSide) {
    for (int32_t p : {0x1000, 0x2000, 0x3000})
        AddEvent(doc.Measure(0), p, p == 0x2000 ? kSixteenth : kNoteValueEighth, kG4);
    CBeamChunkData* beam = BeamStems(doc.Direct(), {0, 1, 2});
    ASSERT_NE(beam, nullptr);
    auto* segment = static_cast<CBeamChunk*>(beam->Segments().front());
    // Three stems give five records, because there is one more before the first stem and one after
    // the last. Record 2 is therefore the sixteenth.
    ASSERT_EQ(segment->levels.size(), 5u);
    // The sixteenth has one line towards the first eighth and two towards the last, so its second
    // line, the partial beam, sticks out to the right.
    EXPECT_EQ(segment->levels[2].left, 1);
    EXPECT_EQ(segment->levels[2].right, 2);
    // Up-stems stand right of their heads: the beam meets the stem, a head's width after the event.
    const int32_t headWidth = CMeasure::kDefaultStaffSpace * 9 / 8;
    EXPECT_EQ(segment->levels[2].x, XOf(0x2000) + headWidth);
    Stem(1)->ToggleHookSideWithUndo(&doc.Direct());
    // The toggle changes the stem; the levels are computed anew by this call, after which the
    // partial beam lies to the left.
    beam->LayoutSegments();
    EXPECT_EQ(segment->levels[2].left, 2);
    EXPECT_EQ(segment->levels[2].right, 1);
}

TEST_F(BeamedStems, ABeamOverALineBreakIsOneStraightLine) {
    // One stem stands in the first measure and two in the next, so the beam needs two segments
    // that together form a single slope.
    AddEvent(doc.Measure(0), 0x6000, kNoteValueEighth, kG4);
    AddEvent(doc.Measure(1), 0x1000, kNoteValueEighth, kB4);
    AddEvent(doc.Measure(1), 0x3000, kNoteValueEighth, kF5);
    CBeamChunkData* beam = BeamStems(doc.Direct(), {0, 1, 2});
    ASSERT_NE(beam, nullptr);
    ASSERT_EQ(beam->Segments().size(), 2u);
    const CLongChunk* first = beam->Segments()[0];
    const CLongChunk* second = beam->Segments()[1];
    const int32_t headWidth = CMeasure::kDefaultStaffSpace * 9 / 8;
    EXPECT_EQ(first->startX, XOf(0x6000) + headWidth);
    EXPECT_EQ(second->endX, XOf(0x3000) + headWidth);
    // The length runs from the first stem to the end of its system and on from the start of the
    // next. The head width cancels out: it shortens the first part and lengthens the second by the
    // same amount.
    const int32_t total = spanfix::kSystemWidth - XOf(0x6000) + XOf(0x3000);
    EXPECT_EQ(beam->GetTotalLength(), total);
    // Every stem ends on the line from the start height to the end height, whatever its measure.
    const int32_t along[] = {0, spanfix::kSystemWidth - XOf(0x6000) + XOf(0x1000), total};
    // Interpolating over the whole length keeps the slope the same across the break; working per
    // segment would put a bend there.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(BeamedEnd(Stem(i)),
                  CBeamChunkData::HeightAt(beam->GetStartHeight(), beam->GetEndHeight(), total, along[i]))
            << i;
    // The levels see the stems of the other segment as neighbours.
    EXPECT_EQ(static_cast<const CBeamChunk*>(first)->levels.back().left, 1);
    // The first stem of the second segment has a line to its left neighbour although that one
    // stands in another measure, so the outermost record has to carry that line on its right.
    EXPECT_EQ(static_cast<const CBeamChunk*>(second)->levels.front().right, 1);
}

TEST_F(BeamedStems, AutomaticPositionClearsTheNoteheadsAndMirrors) {
    AddEvent(doc.Measure(0), 0x1000, kNoteValueEighth, kG4);
    // The middle head is 10 steps above the first, so it decides the height of the whole line,
    // which comes out level.
    AddEvent(doc.Measure(0), 0x2000, kNoteValueEighth, 0x8800C);
    AddEvent(doc.Measure(0), 0x3000, kNoteValueEighth, kB4, false);
    CBeamChunkData* beam = BeamStems(doc.Direct(), {0, 1, 2});
    ASSERT_NE(beam, nullptr);
    // The last stem turns to the first one's direction.
    EXPECT_FALSE(Stem(2)->IsStemDown());
    // Three steps above the highest head, unless the stem reaches further on its own.
    EXPECT_EQ(beam->GetStartHeight(), (0x8800C + 3) * height::kUnit);
    EXPECT_EQ(beam->GetEndHeight(), (0x8800C + 3) * height::kUnit);
    EXPECT_EQ(beam->GetStartHeight() & kHeightModeMask, 0x08000000);

    // Flipping through the first stem turns every stem and mirrors the line about the heads.
    const int32_t start = beam->GetStartHeight();
    const int32_t end = beam->GetEndHeight();
    // Flipping a stem that is not the first of its beam changes nothing, because the first stem
    // sets the direction for all.
    Stem(1)->FlipWithUndo(&doc.Direct(), false);
    EXPECT_FALSE(Stem(1)->IsStemDown());
    Stem(0)->FlipWithUndo(&doc.Direct(), false);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(Stem(i)->IsStemDown()) << i;
    // Each end is mirrored about the head of its own outer stem: the start was 13 steps above G4
    // and is now 13 below it, and the end goes from 11 steps above B4 to 11 below.
    EXPECT_EQ(beam->GetStartHeight(), 2 * kG4 * height::kUnit - start);
    EXPECT_EQ(beam->GetEndHeight(), 2 * kB4 * height::kUnit - end);
    beam->AutoPositionWithUndo(&doc.Direct());
    // With the stems down, the high middle head is out of the way, so each end simply lies a
    // default stem length below its own head and the line slopes.
    EXPECT_EQ(beam->GetStartHeight(), kG4 * height::kUnit - CStemChunk::kDefaultStemLength);
    EXPECT_EQ(beam->GetEndHeight(), kB4 * height::kUnit - CStemChunk::kDefaultStemLength);
}

TEST_F(BeamedStems, SplitAndMergeLeaveEdgeCasesAlone) {
    for (int32_t p : {0x1000, 0x2000, 0x3000})
        AddEvent(doc.Measure(0), p, kNoteValueEighth, kG4);
    CBeamChunkData* beam = BeamStems(doc.Direct(), {0, 1, 2});
    ASSERT_NE(beam, nullptr);
    // Splitting after the last stem or before the first would leave one side without stems, so no
    // second beam appears.
    beam->SplitAfterWithUndo(&doc.Direct(), Stem(2));
    beam->SplitBeforeWithUndo(&doc.Direct(), Stem(0));
    EXPECT_EQ(doc.Staff()->AttachedObjects().size(), 1u);
    // Merging a beam with itself must not move or drop any stems.
    beam->MergeWithUndo(&doc.Direct(), beam);
    EXPECT_EQ(beam->GetStemCount(), 3);
    beam->SplitAfterWithUndo(&doc.Direct(), Stem(0));
    ASSERT_EQ(doc.Staff()->AttachedObjects().size(), 2u);
    EXPECT_EQ(beam->GetStemCount(), 1);
    // The split adds the new beam at the back of the staff's list. It takes the stems after the
    // cut, while the old beam keeps stem 0.
    auto* other = dynamic_cast<CBeamChunkData*>(doc.Staff()->AttachedObjects().back().get());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetStemCount(), 2);
    EXPECT_EQ(Stem(1)->GetBeam(), other);
    // The beam that is called takes in the other's stems, and the other, now empty, leaves the
    // staff.
    beam->MergeWithUndo(&doc.Direct(), other);
    EXPECT_EQ(beam->GetStemCount(), 3);
    EXPECT_EQ(doc.Staff()->AttachedObjects().size(), 1u);
    EXPECT_EQ(beam->GetPreviousStem(Stem(0)), nullptr);
    EXPECT_EQ(beam->GetNextStem(Stem(2)), nullptr);
    EXPECT_EQ(beam->GetPreviousStem(Stem(2)), Stem(1));
}

TEST_F(BeamedStems, EveryBeamOperationUndoesAndRedoesToTheSameBytes) {
    // The heads rise with the position, at 1, 2, 3 and 5 steps above G4, so automatic positions
    // and mirroring work on a sloping line.
    for (int32_t p : {0x1000, 0x2000, 0x3000, 0x5000})
        AddEvent(doc.Measure(0), p, p == 0x2000 ? kSixteenth : kNoteValueEighth, kG4 + p / 0x1000);
    AddEvent(doc.Measure(1), 0x1000, kNoteValueEighth, kD5);
    // Stands on the second staff, for the two steps at the end in which a beam has to deal with a
    // change of staff.
    AddEvent(doc.Measure(0, 1), 0x1800, kNoteValueEighth, kB4);

    CheckStep("beam notes", [&](COperationRecorder& r) { ASSERT_NE(BeamStems(r, {0, 1, 2, 4}), nullptr); });

    doc.recorder.Begin(kCaptionBeamNotes);
    // Only the id is kept, and each step below looks the beam up with it, because undo and redo
    // may create the beam anew. Stem 3 is left out so that a later step can add it.
    const int32_t id = BeamStems(doc.recorder, {0, 1, 2, 4})->GetId();
    doc.recorder.End();
    CheckStep("heights", [&](COperationRecorder& r) {
        FindBeam(id)->SetStartPositionWithUndo(&r, 0x20800400);
        FindBeam(id)->SetEndPositionWithUndo(&r, 0x20800C00);
    });
    CheckStep("split after", [&](COperationRecorder& r) { FindBeam(id)->SplitAfterWithUndo(&r, Stem(1)); });
    CheckStep("split before", [&](COperationRecorder& r) { FindBeam(id)->SplitBeforeWithUndo(&r, Stem(2)); });
    CheckStep("split and merge again", [&](COperationRecorder& r) {
        FindBeam(id)->SplitAfterWithUndo(&r, Stem(0));
        // By now stem 1 belongs to the beam the split has just made, so this puts the two parts
        // together again within the same step.
        FindBeam(id)->MergeWithUndo(&r, Stem(1)->GetBeam());
    });
    doc.recorder.Begin(kCaptionBeamNotes);
    // Moves one end away from its automatic place, so that the next step has something to change.
    // The undo after that step takes this move back.
    FindBeam(id)->SetEndPositionWithUndo(&doc.recorder, 0x8800000);
    doc.recorder.End();
    CheckStep("auto position", [&](COperationRecorder& r) { FindBeam(id)->AutoPositionWithUndo(&r); });
    doc.history.Undo();
    CheckStep("flip", [&](COperationRecorder& r) { Stem(0)->FlipWithUndo(&r, false); });
    CheckStep("mirror", [&](COperationRecorder& r) { FindBeam(id)->MirrorWithUndo(&r); });
    CheckStep("outer head moves the end", [&](COperationRecorder& r) {
        const int32_t end = FindBeam(id)->GetEndHeight();
        // From D5 to F5 is two steps. Stem 4 is the last of the beam, so the end of the line moves
        // along by the same two steps.
        Stem(4)->GetNoteHeadAt(0)->SetPositionWithUndo(&r, kF5);
        EXPECT_EQ(FindBeam(id)->GetEndHeight(), end + 2 * height::kUnit);
    });
    CheckStep("delete a beamed note", [&](COperationRecorder& r) { Stem(1)->DeleteWithUndo(&r, nullptr); });
    CheckStep("add a note", [&](COperationRecorder& r) { FindBeam(id)->AssociateWithUndo(&r, Stem(3)); });
    CheckStep("delete beam", [&](COperationRecorder& r) { FindBeam(id)->DeleteWithUndo(&r); });
    // A beam whose stems went to another staff follows them there...
    CBeamChunkData* lower = CBeamChunkData::CreateBeamDataWithUndo(&doc.Direct(), doc.Staff(0));
    ASSERT_NE(lower, nullptr);
    const int32_t lowerId = lower->GetId();
    // Linked directly, without the recorder: the beam hangs on staff 0 while its only stem is on
    // staff 1, the state that FollowMarkersStaff has to put right.
    lower->AddStem(Stem(5));
    CheckStep("follow the stems' staff", [&](COperationRecorder& r) {
        FindBeam(lowerId)->FollowMarkersStaff(&r);
        EXPECT_EQ(FindBeam(lowerId, 1), Stem(5)->GetBeam());
    });
    // ...and one over stems of two staves cannot follow both: it goes.
    FindBeam(lowerId)->RemoveStem(Stem(5));
    // Now the beam has stems on both staves. Deleting it must also unlink the stems of each, as
    // the checks in the step show.
    FindBeam(id)->AddStem(Stem(5));
    CheckStep("beam over two staves", [&](COperationRecorder& r) {
        FindBeam(id)->FollowMarkersStaff(&r);
        EXPECT_EQ(FindBeam(id), nullptr);
        EXPECT_EQ(Stem(0)->GetBeam(), nullptr);
        EXPECT_EQ(Stem(5)->GetBeam(), nullptr);
    });
}

// --- loading ------------------------------------------------------------------------------------------

class BeamLoading : public BeamedStems {
protected:
    void SetUp() override { bvtest::Responder().Clear(); }
    std::vector<uint8_t> BeamedScore() {
        AddEvent(doc.Measure(0), 0x5000, kNoteValueEighth, kG4);
        // The sixteenth and the line break put different note values and two segments into the
        // file.
        AddEvent(doc.Measure(1), 0x1000, kSixteenth, kB4);
        AddEvent(doc.Measure(1), 0x2000, kNoteValueEighth, kD5);
        BeamStems(doc.Direct(), {0, 1, 2});
        return doc.Save();
    }
    static std::vector<uint8_t> SaveScore(const CScore& score) {
        CZazWriter w;
        score.WriteZAZ(w, false);
        return w.Bytes();
    }
    zazfix::CounterDocument document;
};

TEST_F(BeamLoading, StemsAndTheirBeamComeBackLinkedAndSaveTheSame) {
    const auto bytes = BeamedScore();
    CScore score;
    CZazReader reader(bytes);
    ASSERT_TRUE(score.LoadZAZ(&document, reader, false));
    CStaff* staff = score.GetPart(0)->GetSystemManager()->GetStaff(0);
    ASSERT_EQ(staff->AttachedObjects().size(), 1u);
    auto* beam = dynamic_cast<CBeamChunkData*>(staff->AttachedObjects()[0].get());
    ASSERT_NE(beam, nullptr);
    ASSERT_EQ(beam->GetStemCount(), 3);
    // A file stores the link as ids, so each stem's pointer back to the beam has to be set up
    // again on loading.
    for (const CStemChunk* stem : beam->Stems())
        EXPECT_EQ(stem->GetBeam(), beam);
    EXPECT_EQ(beam->Stems()[1]->GetNoteValue(), kSixteenth);
    // The segments are derived from the stems and not taken from the file, so they are checked
    // after a rebuild.
    staff->RebuildSpanSegments();
    EXPECT_EQ(beam->Segments().size(), 2u);
    // Saving must not change the score, so two saves in a row agree.
    EXPECT_EQ(SaveScore(score), SaveScore(score));
    zazfix::CounterDocument fresh;
    CScore again;
    // The comparison begins with the save of a loaded score, since loading hands out new ids and
    // the original bytes may differ.
    const auto once = SaveScore(score);
    CZazReader second(once);
    ASSERT_TRUE(again.LoadZAZ(&fresh, second, false));
    EXPECT_EQ(SaveScore(again), once);
}

TEST_F(BeamLoading, DamagedFilesLoadOrFailCleanly) {
    const auto bytes = BeamedScore();
    // Returns whether the input was accepted. An accepted score is also laid out and saved, so
    // that a bad link left by damaged data would be followed here and not go unnoticed.
    auto read = [&](const std::vector<uint8_t>& input) {
        CScore score;
        // ReadZAZ is called directly here, without LoadZAZ, so the document has to be set and the
        // header read by hand.
        score.SetDocument(&document);
        CZazReader reader(input);
        reader.ReadHeader();
        if (!reader.Overrun() && score.ReadZAZ(nullptr, reader)) {
            for (int i = 0; i < score.GetPartCount(); ++i)
                for (int k = 0; k < score.GetPart(i)->GetSystemManager()->GetStaffCount(); ++k)
                    score.GetPart(i)->GetSystemManager()->GetStaff(k)->RebuildSpanSegments();
            (void)SaveScore(score);
            return true;
        }
        return false;
    };
    // Every third length short of the full file is tried, from the empty input on, and each must
    // be refused.
    for (size_t n = 0; n < bytes.size(); n += 3)
        EXPECT_FALSE(read({bytes.begin(), bytes.begin() + static_cast<long>(n)})) << n;
    // Inverts one byte at a time. The result is ignored, because a changed byte may still give a
    // readable score; the point is that reading, layout and saving come through either way.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> damaged = bytes;
        damaged[n] ^= 0xFF;
        (void)read(damaged);
    }
}

TEST(BeamLevelTable, LineCountsStopAtSixteenBits) {
    // The most a stored note value gives fits; anything beyond is held at the most.
    struct Case {
        int32_t levels;
        uint16_t own;
    };
    // 0x10000 is the telling row: cut down to 16 bits it would become 0 lines, so the count has to
    // be limited before it is stored. INT32_MAX checks the same at the far end.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{0xFFFB, 0xFFFB}, Case{0xFFFF, 0xFFFF},
                          Case{0x10000, 0xFFFF}, Case{INT32_MAX, 0xFFFF}}) {
        SCOPED_TRACE(c.levels);
        const std::vector<CBeamStemInfo> stems{{100, c.levels, 1}};
        const auto levels = CBeamChunkData::ComputeLevels(stems, c.levels, c.levels, 5000);
        // A single stem gives three records: the stem in the middle and one on each side. With the
        // same count passed for both ends, the stem's left and right equal its own.
        ASSERT_EQ(levels.size(), 3u);
        EXPECT_EQ(levels[0].own, c.own);
        EXPECT_EQ(levels[1].own, c.own);
        EXPECT_EQ(levels[1].left, c.own);
        EXPECT_EQ(levels[1].right, c.own);
        EXPECT_EQ(levels[2].own, c.own);
    }
}

TEST(BeamLevelTable, EveryAssignResetsTheRecords) {
    CBeamLevels table;
    EXPECT_TRUE(table.empty());
    // Sizes that keep the block and sizes that change it, down to none.
    for (size_t count : {size_t{3}, size_t{3}, size_t{5}, size_t{2}, size_t{0}, size_t{4}}) {
        SCOPED_TRACE(count);
        // The span looks straight into the table's storage, so what is written through it later is
        // what front and back return.
        const std::span<CBeamLevel> records = table.Assign(count);
        ASSERT_EQ(records.size(), count);
        ASSERT_EQ(table.size(), count);
        EXPECT_EQ(records.data(), table.begin());
        EXPECT_EQ(table.end() - table.begin(), static_cast<std::ptrdiff_t>(count));
        for (const CBeamLevel& level : table) {
            EXPECT_EQ(level.x, 0);
            EXPECT_EQ(level.left, 0);
            EXPECT_EQ(level.right, 0);
            EXPECT_EQ(level.own, 0);
            EXPECT_FALSE(level.previousSide);
        }
        // Fills each field with something other than its default. When the next size is the same,
        // as with the two threes, records left over from this round would fail the zero checks.
        for (CBeamLevel& level : records)
            level = {7, 1, 2, 3, true};
        // The size 0 round leaves no first or last record to look at.
        if (count > 0) {
            EXPECT_EQ(table.front().x, 7);
            EXPECT_EQ(table.back().own, 3);
        }
    }
}

} // namespace
