/*
 * Exercises arpeggio signs that hang on events of two staves and are linked into one chain, a
 * roll. The fixture puts one event per staff at the same position, and MakeRoll gives each a sign,
 * sets the ranges and joins the two in a single undo step. The tests then check that selection,
 * style, moves, deletion and the search for outer noteheads act on the whole chain, whichever
 * member is asked. Recorded changes run between Begin and End of the document's recorder, or
 * inside CheckStep, which hands its own recorder to the change.
 */
#include "notation/ArpeggioChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "services/ZazStream.h"
#include "tests/notation/SignsFixture.h"

#include <gtest/gtest.h>

namespace {

// The events exist from SetUp on, but upper and lower stay null until a test calls MakeRoll.
class Arpeggio : public signsfix::SignsTest {
protected:
    void SetUp() override {
        // Runs first, because the loop below already uses the document and the measures of the
        // base fixture.
        SignsTest::SetUp();
        for (int staff = 0; staff < 2; ++staff) {
            auto* e = new CVerticalEventChunk(TakeNextId(doc.counter));
            e->SetPosition(0x1000);
            e->AttachToMeasure(Measure(0, staff)); // the measure owns it
            events[staff] = e;
        }
    }
    // A roll over both staves, made as one step.
    void MakeRoll() {
        doc.recorder.Begin(kCaptionInsertArpeggio);
        upper = CreateArpeggioWithUndo(doc.recorder, events[0], CArpeggioChunk::kRolledDown);
        lower = CreateArpeggioWithUndo(doc.recorder, events[1], CArpeggioChunk::kRolledDown);
        ASSERT_NE(upper, nullptr);
        ASSERT_NE(lower, nullptr);
        upper->SetRangeWithUndo(doc.recorder, 0x8008, 0x8000);
        lower->SetRangeWithUndo(doc.recorder, 0x8006, 0x7FFE);
        // Once joined, the inner limits no longer count: the upper sign's bottom of 0x8000 and the
        // lower sign's top of 0x8006 give way, and the chain reaches from 0x8008 down to 0x7FFE.
        upper->ConnectWithUndo(doc.recorder, lower);
        doc.recorder.End();
    }
    CVerticalEventChunk* events[2] = {};
    CArpeggioChunk* upper = nullptr;
    CArpeggioChunk* lower = nullptr;
};

TEST_F(Arpeggio, NewArpeggioCoversEveryNoteheadAndTheChainMovesAsOne) {
    CArpeggioChunk fresh(1, CArpeggioChunk::kRolledUp);
    // INT_MAX as top and 0 as bottom form the open range, which is why both heights below are
    // covered.
    EXPECT_EQ(fresh.GetTop(), INT_MAX);
    EXPECT_EQ(fresh.GetBottom(), 0);
    EXPECT_TRUE(fresh.Covers(0x7000));
    EXPECT_TRUE(fresh.Covers(0x9000));
    EXPECT_EQ(fresh.GetSymbolId(nullptr), 16556);

    MakeRoll();
    EXPECT_EQ(upper->GetNext(), lower);
    EXPECT_EQ(lower->GetPrevious(), upper);
    // The head covers everything below its top, the tail everything above its bottom.
    EXPECT_TRUE(upper->Covers(0x7000));
    // One step above the head's top of 0x8008. The outer limit still holds in a chain.
    EXPECT_FALSE(upper->Covers(0x8009));
    EXPECT_TRUE(lower->Covers(0x9000));
    lower->Select();
    EXPECT_TRUE(upper->IsSelected());
    upper->Deselect();
    EXPECT_FALSE(lower->IsSelected());
    upper->SetStyle(96);
    EXPECT_EQ(lower->GetStyle(), 96);

    // Dragging the top handle below the bottom takes the bottom with it.
    CHandleRecord handle;
    handle.subKind = 0;
    doc.recorder.Begin(kCaptionInsertArpeggio);
    // The height is passed shifted left by 8 bits. The new top 0x7FF0 lies below the sign's own
    // bottom of 0x8000, so the bottom is pulled down to the same height.
    upper->Drag(&handle, 0, 0x7FF0 << 8, &doc.recorder);
    doc.recorder.End();
    EXPECT_EQ(upper->GetTop(), 0x7FF0);
    EXPECT_EQ(upper->GetBottom(), 0x7FF0);

    // Connecting and undoing unlinks both ways.
    ASSERT_TRUE(doc.history.Undo());
    // The first undo took back the drag; this one takes back all of MakeRoll, since the signs,
    // ranges and link were recorded as one step.
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(events[0]->GetArpeggio(), nullptr);
}

TEST_F(Arpeggio, AnEventOfARollMovesOnlyWhereEveryEventOfItMayGo) {
    MakeRoll();
    // A neighbour on the lower staff only.
    auto* blocker = new CVerticalEventChunk(TakeNextId(doc.counter));
    blocker->SetPosition(0x3000);
    blocker->AttachToMeasure(Measure(0, 1));
    // A start value that is no real position shows whether a check wrote a proposal.
    int32_t alone = -1;
    ASSERT_TRUE(events[0]->CheckPositionAlone(0x3400, alone)) << "the upper staff has room";
    int32_t proposal = -1;
    // CheckPosition asks every event of the roll, CheckPositionAlone just the one it is called on.
    // The lower event cannot pass its neighbour at 0x3000, so 0x3400 is refused for both.
    EXPECT_FALSE(events[0]->CheckPosition(0x3400, proposal));
    EXPECT_EQ(proposal, 0x1000) << "the lower event refuses, so the roll stays";
    // The lower event's own suggestion, before its neighbour, suits the upper event too.
    int32_t suggestion = -1;
    ASSERT_FALSE(events[1]->CheckPositionAlone(0x3400, suggestion));
    EXPECT_FALSE(events[1]->CheckPosition(0x3400, proposal));
    EXPECT_EQ(proposal, suggestion);
    EXPECT_GT(suggestion, 0x1000);
    proposal = -1;
    // 0x1800 lies before the neighbour and suits both events. On success the proposal is left
    // untouched, so it keeps its -1.
    EXPECT_TRUE(events[0]->CheckPosition(0x1800, proposal));
    EXPECT_EQ(proposal, -1);

    doc.recorder.Begin(kCaptionInsertArpeggio);
    // Only the upper event is told to move; the lower one follows within the same step, so a
    // single undo brings both back.
    events[0]->MoveWithUndo(&doc.recorder, 0x1800);
    doc.recorder.End();
    EXPECT_EQ(events[0]->GetPosition(), 0x1800);
    EXPECT_EQ(events[1]->GetPosition(), 0x1800) << "the roll moves as one";
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(events[1]->GetPosition(), 0x1000);
}

TEST_F(Arpeggio, HitAreaOfAnOpenRangeDoesNotOverflow) {
    CHitRectPool rects(4);
    std::vector<int32_t> list;
    CArpeggioChunk open(1, 0);
    open.AddHitRects(&rects, 1000, 80, list);
    ASSERT_EQ(list.size(), 1u);
    const CHitRect& r = rects.Get(list[0]);
    // The open bottom ends at the largest value instead of wrapping round to a negative one.
    EXPECT_EQ(r.bottom, INT32_MAX);
    EXPECT_EQ(r.top, -256);
    // Evaluated from left to right in whole numbers: 80 * 9 / 8 is 90, times 2 is 180, divided by
    // 4 is 45, so the right edge is 955.
    EXPECT_EQ(r.right, 1000 - 80 * 9 / 8 * 2 / 4);
}

TEST_F(Arpeggio, RecordKeepsAnyStyle) {
    CArpeggioChunk a(1, CArpeggioChunk::kRolledDown);
    a.SetRange(0x8005, 0x7FF9);
    a.SetStyle(40);
    CZazWriter w;
    a.WriteZazBody(w, false);
    CZazReader r(w.Bytes());
    // Built with nothing but an id, so the style, kind and range compared below come from the
    // record.
    CArpeggioChunk back(2);
    back.ReadBody(r);
    EXPECT_EQ(back.GetStyle(), 40);
    EXPECT_EQ(back.GetKind(), CArpeggioChunk::kRolledDown);
    EXPECT_EQ(back.GetTop(), 0x8005);
    EXPECT_EQ(back.GetBottom(), 0x7FF9);
}

TEST_F(Arpeggio, OperationsUndoAndRedoToTheSameBytes) {
    // CheckStep leaves the change undone at the end, so both events are free again when MakeRoll
    // gives them new signs.
    CheckStep("insert a roll", kCaptionInsertArpeggio, [&](COperationRecorder& r) {
        CArpeggioChunk* a = CreateArpeggioWithUndo(r, events[0], 0);
        CArpeggioChunk* b = CreateArpeggioWithUndo(r, events[1], 0);
        a->ConnectWithUndo(r, b);
    });
    MakeRoll();
    CheckStep("range", kCaptionInsertArpeggio,
              [&](COperationRecorder& r) { lower->SetRangeWithUndo(r, 0x8004, 0x7FF0); });
    CheckStep("style", kCaptionArpeggioProperties,
              [&](COperationRecorder& r) { upper->SetStyleWithUndo(r, 64); });
    CheckStep("disconnect", kCaptionDeleteArpeggioStep,
              [&](COperationRecorder& r) { lower->DisconnectWithUndo(r, upper); });
    // Deleting one member deletes the whole chain.
    CheckStep("delete", kCaptionDeleteArpeggioStep, [&](COperationRecorder& r) {
        // The call is made on the tail, and the head's event loses its sign too.
        lower->DeleteWithUndo(&r, nullptr);
        EXPECT_EQ(events[0]->GetArpeggio(), nullptr);
        EXPECT_EQ(events[1]->GetArpeggio(), nullptr);
    });
    // The deletion has been undone by now, so both signs and their link are back. The bottom is
    // MakeRoll's 0x7FFE and not 0x7FF0, because the range step was undone as well.
    ASSERT_NE(events[0]->GetArpeggio(), nullptr);
    auto* back = static_cast<CArpeggioChunk*>(events[1]->GetArpeggio());
    EXPECT_EQ(back->GetPrevious(), events[0]->GetArpeggio());
    EXPECT_EQ(back->GetBottom(), 0x7FFE);
}

TEST_F(Arpeggio, TheChainsOuterNoteheadsAreTheCoveredOnes) {
    MakeRoll();
    // Adds a stem with one notehead per given height to the event. The noteheads are added before
    // the event takes the stem over.
    auto chord = [&](CVerticalEventChunk* event, std::initializer_list<int32_t> heights) {
        auto* stem = new CStemChunk(TakeNextId(doc.counter));
        for (int32_t h : heights)
            stem->AddNewNoteHead(TakeNextId(doc.counter), h);
        int slot = -1;
        ASSERT_TRUE(event->AddDuration(stem, slot)); // the event owns it
    };
    // The head of the chain reaches up to 0x8008, the tail down to 0x7FFE.
    chord(events[0], {0x8002, 0x8006, 0x800A});
    chord(events[1], {0x7FFC, 0x8000, 0x8003});
    // Either member gives the same answer. 0x800A is above the limit of 0x8008, which leaves
    // 0x8006 as the top; 0x7FFC is below 0x7FFE, which leaves 0x8000 as the bottom.
    for (CArpeggioChunk* a : {upper, lower}) {
        ASSERT_NE(a->GetTopNoteHead(), nullptr);
        EXPECT_EQ(a->GetTopNoteHead()->GetHeight(), 0x8006);
        ASSERT_NE(a->GetBottomNoteHead(), nullptr);
        EXPECT_EQ(a->GetBottomNoteHead()->GetHeight(), 0x8000);
    }
}

TEST_F(Arpeggio, APastedRollIsJoinedAgainThroughThePasteMap) {
    MakeRoll();
    CVerticalEventChunk* targets[2] = {};
    for (int staff = 0; staff < 2; ++staff) {
        targets[staff] = new CVerticalEventChunk(TakeNextId(doc.counter));
        targets[staff]->SetPosition(0x2000);
        // The targets are in the next measure, apart from the events that carry the original roll.
        targets[staff]->AttachToMeasure(Measure(1, staff));
    }
    CheckStep("paste a roll", kCaptionInsertArpeggio, [&](COperationRecorder& r) {
        // One map has to serve both pastes, because the second call finds its partner's copy
        // through it.
        CPasteAssociationsMap map;
        // The lower one first: joining waits for whichever comes second.
        CArpeggioChunk* second = lower->PasteOnto(targets[1], r, &map);
        // Both copies exist only from here on, so this call sets the links in both directions.
        CArpeggioChunk* first = upper->PasteOnto(targets[0], r, &map);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->GetNext(), second);
        EXPECT_EQ(second->GetPrevious(), first);
        EXPECT_EQ(first->GetTop(), 0x8008);
        EXPECT_EQ(second->GetBottom(), 0x7FFE);
        EXPECT_EQ(map.size(), 2u);
    });
}

} // namespace
