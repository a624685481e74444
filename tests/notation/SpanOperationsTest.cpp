/*
 * Runs edits on slurs, ties, tuplets, beams and tremolos as recorded history steps and checks what
 * undo and redo bring back. Each test works on one document whose recorder collects operations
 * between Begin and End and whose history then undoes them as one step. Small helpers create spans
 * in steps of their own, either complete or as bare data, and look them up again by id. The id is
 * the only lasting handle, since undoing a deletion builds a new object and leaves earlier
 * pointers dead.
 */
#include "notation/BeamChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/SlurChunk.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "tests/notation/SpanFixture.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using spanfix::SpanDocument;

namespace {

// Shared setup: gtest builds a fresh fixture for each test, so no history, ids or spans carry over
// from one test to the next.
class SpanOperations : public ::testing::Test {
protected:
    // Runs `edit` as one undo step, then undoes and redoes it twice: the saved bytes before and after the
    // step come back each time.
    void CheckStep(const char* what, const std::function<void(COperationRecorder&)>& edit) {
        bvtest::CheckUndoRedoStep(doc, what, kCaptionInsertLegato, edit);
    }

    // A span made in a step of its own, kept in the history.
    template <class Data> Data* Make(const std::function<Data*(COperationRecorder&)>& make) {
        // The make callback must run between Begin and End so that its operations land in this
        // step; the pointer it returns is good only while that object exists.
        doc.recorder.Begin(kCaptionInsertLegato);
        Data* data = make(doc.recorder);
        doc.recorder.End();
        return data;
    }
    // Creates only the data object of a span; its markers would need operations of their own. The
    // id is drawn first because Execute reports only success, so the new object has to be fetched
    // by id afterwards.
    CLongChunkData* MakeBare(uint32_t tag, CStaff* staff) {
        const int32_t id = doc.recorder.NextObjectId();
        doc.recorder.Begin(kCaptionInsertLegato);
        doc.recorder.Execute(std::make_unique<COpLongChunkCreate>(staff, tag, id, 0));
        doc.recorder.End();
        return staff->FindAttachedObject(id);
    }
    // Spans are found afresh by id after undo and redo re-created them.
    template <class Data> Data* Find(int32_t id, int staff = 0) {
        // The cast yields null both for an id the staff does not hold and for a span of another
        // type, so a caller must be sure of both before it uses the result.
        return dynamic_cast<Data*>(doc.Staff(staff)->FindAttachedObject(id));
    }

    // The tests reach as far as Measure(3) and Staff(1), so four measures and two staves are the
    // least they need.
    SpanDocument doc{4, 2};
};

TEST_F(SpanOperations, EveryOperationUndoesAndRedoesToTheSameBytes) {
    auto* slur = Make<CSlurChunkData>([&](COperationRecorder& r) {
        return CreateSlurWithUndo(&r, doc.Measure(0), 0x1000, doc.Measure(2), 0x3000);
    });
    ASSERT_NE(slur, nullptr);
    // Later steps delete the slur and bring it back as a new object, so the id is kept and each
    // step looks the slur up again.
    const int32_t slurId = slur->GetId();
    auto* tuplet = Make<CTupletChunkData>([&](COperationRecorder& r) {
        return CreateTupletWithUndo(&r, doc.Measure(1), 0x800, doc.Measure(1), 0x7800);
    });
    ASSERT_NE(tuplet, nullptr);
    const int32_t tupletId = tuplet->GetId();
    // Ties, beams and tremolos are made here as bare data, so their steps run on spans that were
    // given no notes or markers.
    const int32_t tieId = MakeBare(kTagTieData, doc.Staff())->GetId();
    const int32_t beamId = MakeBare(kTagBeamData, doc.Staff())->GetId();
    const int32_t tremoloId = MakeBare(kTagTremoloData, doc.Staff())->GetId();

    CheckStep("insert slur", [&](COperationRecorder& r) {
        CreateSlurWithUndo(&r, doc.Measure(1), 0x100, doc.Measure(3), 0x7000);
    });
    CheckStep("hide",
              [&](COperationRecorder& r) { Find<CSlurChunkData>(slurId)->SetHiddenWithUndo(&r, true); });
    CheckStep("voice", [&](COperationRecorder& r) { Find<CSlurChunkData>(slurId)->SetVoiceWithUndo(&r, 2); });
    CheckStep("arc point", [&](COperationRecorder& r) {
        r.Execute(std::make_unique<COpArcChangePoint>(Find<CSlurChunkData>(slurId), 1, 900, -700));
    });
    CheckStep("slur extension", [&](COperationRecorder& r) {
        Find<CSlurChunkData>(slurId)->SetExtendDurationWithUndo(&r, 5, false);
    });
    // Fitting works from the end heights and the signs of the control points, so it runs last,
    // after the edits to height and side.
    CheckStep("curve side and fit", [&](COperationRecorder& r) {
        auto* s = Find<CSlurChunkData>(slurId);
        s->SetEndHeightWithUndo(&r, false, 0x8801400);
        s->SetCurveSideWithUndo(&r, false);
        s->FitControlPointsWithUndo(&r);
    });
    CheckStep("delete slur",
              [&](COperationRecorder& r) { Find<CSlurChunkData>(slurId)->DeleteWithUndo(&r); });
    CheckStep("tuplet numbers", [&](COperationRecorder& r) {
        Find<CTupletChunkData>(tupletId)->SetDataWithUndo(&r, 5, 3, "5:3");
    });
    CheckStep("tuplet bracket", [&](COperationRecorder& r) {
        Find<CTupletChunkData>(tupletId)->SetBracketPositionWithUndo(&r, 1, 0x8800200);
    });
    // Undo works backwards: it must first re-create the tuplet, then take back the bracket and
    // voice edits on the new object. An edit that held on to the old pointer would fail here,
    // which deleting alone would not show.
    CheckStep("delete tuplet", [&](COperationRecorder& r) {
        auto* t = Find<CTupletChunkData>(tupletId);
        t->SetVoiceWithUndo(&r, 1);
        t->SetBracketPositionWithUndo(&r, 0, 0x8800300);
        t->DeleteWithUndo(&r);
    });
    CheckStep("tie side", [&](COperationRecorder& r) {
        Find<CTieChunkData>(tieId)->ChangePropertyWithUndo(&r, CTieChunkData::kPropertyBelow, 0);
    });
    CheckStep("delete tie", [&](COperationRecorder& r) {
        auto* t = Find<CTieChunkData>(tieId);
        t->ChangePropertyWithUndo(&r, CTieChunkData::kPropertyBelow, 0);
        t->DeleteWithUndo(&r);
    });
    CheckStep("beam heights", [&](COperationRecorder& r) {
        auto* b = Find<CBeamChunkData>(beamId);
        b->SetStartPositionWithUndo(&r, 0x20800400);
        b->SetEndPositionWithUndo(&r, 0x20800C00);
    });
    CheckStep("delete beam",
              [&](COperationRecorder& r) { Find<CBeamChunkData>(beamId)->DeleteWithUndo(&r); });
    CheckStep("tremolo strokes", [&](COperationRecorder& r) {
        Find<CLongTremoloChunkData>(tremoloId)->ChangePropertyWithUndo(
            &r, CLongTremoloChunkData::kPropertyStrokes, 3);
    });
    CheckStep("delete tremolo", [&](COperationRecorder& r) {
        Find<CLongTremoloChunkData>(tremoloId)->ChangePropertyWithUndo(
            &r, CLongTremoloChunkData::kPropertyStrokes, 2);
        Find<CLongTremoloChunkData>(tremoloId)->DeleteWithUndo(&r);
    });
    CheckStep("change staff", [&](COperationRecorder& r) {
        r.Execute(std::make_unique<COpLongChunkChangeStaff>(Find<CBeamChunkData>(beamId), doc.Staff(1)));
    });
}

// The properties are set in one step and the deletion is a second one, so a single undo has to
// restore voice, hidden flag and extension from what the deletion itself saved.
TEST_F(SpanOperations, DeletingASlurAndUndoingRestoresItWithItsIdsAndShape) {
    auto* slur = Make<CSlurChunkData>([&](COperationRecorder& r) {
        return CreateSlurWithUndo(&r, doc.Measure(0), 0x1000, doc.Measure(1), 0x3000);
    });
    const int32_t id = slur->GetId();
    const int32_t beginId = slur->GetBeginMarker()->GetId();
    const int32_t endId = slur->GetEndMarker()->GetId();
    doc.recorder.Begin(kCaptionInsertLegato);
    slur->SetVoiceWithUndo(&doc.recorder, 3);
    slur->SetExtendDurationWithUndo(&doc.recorder, 5, false);
    slur->SetHiddenWithUndo(&doc.recorder, true);
    doc.recorder.End();
    doc.recorder.Begin(kCaptionDeleteLegato);
    slur->DeleteWithUndo(&doc.recorder);
    doc.recorder.End();
    EXPECT_EQ(doc.Staff()->FindAttachedObject(id), nullptr);
    ASSERT_TRUE(doc.history.Undo());
    // The old pointer died with the deletion, so the restored slur is fetched by its unchanged id.
    auto* back = Find<CSlurChunkData>(id);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTag(), kTagSlurData);
    ASSERT_TRUE(back->GetBeginMarker() && back->GetEndMarker());
    EXPECT_EQ(back->GetBeginMarker()->GetId(), beginId);
    EXPECT_EQ(back->GetEndMarker()->GetId(), endId);
    EXPECT_EQ(back->GetBeginMarker()->GetPosition(), 0x1000);
    EXPECT_EQ(back->GetEndMarker()->GetMeasure(), doc.Measure(1));
    EXPECT_EQ(back->GetVoice(), 3);
    EXPECT_TRUE(back->IsHidden());
    EXPECT_EQ(back->GetExtendDuration(), 5);
    EXPECT_TRUE(back->IsExtendDurationOff());
    // One segment for each of measures 0 and 1; the test does not rebuild them itself, so undo has
    // to bring them back too.
    EXPECT_EQ(back->Segments().size(), 2u);
}

// Dragging a point yields many small changes; those to the same point within one step fold into
// one operation that keeps the last value.
TEST_F(SpanOperations, PointChangesOfOneIndexMerge) {
    auto* slur = Make<CSlurChunkData>([&](COperationRecorder& r) {
        return CreateSlurWithUndo(&r, doc.Measure(0), 0x1000, doc.Measure(1), 0x3000);
    });
    doc.recorder.Begin(kCaptionInsertLegato);
    for (int32_t y : {100, 200, 300})
        doc.recorder.Execute(std::make_unique<COpArcChangePoint>(slur, 1, 700, y));
    doc.recorder.End();
    // Three executions with y 100, 200 and 300 count as one operation, and the point ends at 300.
    EXPECT_EQ(doc.history.GetCurrent()->GetCount(), 1);
    EXPECT_EQ(slur->GetPoint(1).y, 300);
    doc.recorder.Begin(kCaptionInsertLegato);
    doc.recorder.Execute(std::make_unique<COpArcChangePoint>(slur, 1, 700, 400));
    // Point 2 follows point 1 in the same step; the index differs, so the two stay separate and
    // the count is 2.
    doc.recorder.Execute(std::make_unique<COpArcChangePoint>(slur, 2, 700, 400));
    doc.recorder.End();
    EXPECT_EQ(doc.history.GetCurrent()->GetCount(), 2);
}

// The slur's data lives on staff 1 while its begin marker goes into a measure of staff 0, so the
// lookup by id cannot stop at the marker's own staff.
TEST_F(SpanOperations, MarkersFindTheirDataOnAnotherStaffOfThePart) {
    CLongChunkData* slur = MakeBare(kTagSlurData, doc.Staff(1));
    doc.recorder.Begin(kCaptionInsertLegato);
    EXPECT_TRUE(doc.recorder.Execute(std::make_unique<COpLongChunkEndCreate>(
        slur, doc.Measure(0, 0), kTagSlurBegin, doc.recorder.NextObjectId(), 10)));
    doc.recorder.End();
    ASSERT_NE(slur->GetBeginMarker(), nullptr);
    EXPECT_EQ(slur->GetBeginMarker()->GetMeasure(), doc.Measure(0, 0));
}

TEST_F(SpanOperations, MissingTargetsChangeNothing) {
    CLongChunkData* tuplet = MakeBare(kTagTupletData, doc.Staff());
    // These operations are built while the tuplet still exists but run after it is deleted, so
    // they must find their target by id when they run and not reach through the pointer they were
    // given.
    auto op = std::make_unique<COpHideLongChunk>(tuplet, true);
    auto del = std::make_unique<COpLongChunkDel>(tuplet);
    // The tag matches no span type used here, so creation has to fail and report it through
    // Execute's result.
    auto create = std::make_unique<COpLongChunkCreate>(doc.Staff(), MakeTag("xyz-"), 4242, 0);
    doc.recorder.Begin(kCaptionInsertLegato);
    doc.recorder.Execute(std::make_unique<COpLongChunkDel>(tuplet));
    EXPECT_FALSE(doc.recorder.Execute(std::move(op)));
    // A deletion of a span already gone still succeeds.
    EXPECT_TRUE(doc.recorder.Execute(std::move(del)));
    EXPECT_FALSE(doc.recorder.Execute(std::move(create)));
    doc.recorder.End();
}

} // namespace
