/*
 * Checks clefs alone and inside a staff. The plain tests cover the type table, pitch mapping,
 * filters, widths and hit areas of free-standing clefs; the fixture tests insert, paste, change
 * and delete clefs in a document. There each measure knows the clef it starts and ends under, each
 * clef lists those measures in return, and an edit has to update both sides and be undone with
 * them.
 */
#include "notation/ClefChunk.h"
#include "notation/SignatureOperations.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "tests/notation/SignsFixture.h"

#include <gtest/gtest.h>

namespace {

using signsfix::SignsTest;

TEST(Clef, TypeTableAndPitchMapping) {
    // Staff positions count lines and spaces upwards from 0x8000, the bottom line, so neighbouring
    // lines are 2 apart. A middleC of 0 marks a clef with no pitch mapping.
    struct Case {
        int type;
        int palette;
        int glyph;
        int32_t drawnAt;
        int32_t middleC;
    };
    const Case cases[] = {
        {1, 16447, 1, 0x8002, 0x7FFE},
        {2, 16448, 2, 0x8006, 0x800A},
        {3, 16449, 4, 0x8002, 0x8002},
        {4, 16450, 4, 0x8004, 0x8004},
        {5, 16451, 4, 0x8006, 0x8006},
        {6, 16452, 6, 0x8002, 0x7FF7},
        {7, 16453, 7, 0x8002, 0x8005},
        {8, 16454, 8, 0x8006, 0x8003},
        {9, 16455, 9, 0x8006, 0x8011},
        {10, 16553, 10, 0x8004, 0},
        // Stored types outside the table behave as a treble clef.
        {0, 16447, 1, 0x8002, 0x7FFE},
        {11, 16447, 1, 0x8002, 0x7FFE},
    };
    for (const Case& c : cases) {
        CClefChunk clef(1);
        clef.SetType(c.type);
        EXPECT_EQ(clef.GetSymbolId(nullptr), c.palette) << c.type;
        EXPECT_EQ(clef.GetGlyphKind(), c.glyph) << c.type;
        EXPECT_EQ(clef.GetDrawnAt(), c.drawnAt) << c.type;
        EXPECT_EQ(clef.GetMiddleCPosition(), c.middleC) << c.type;
        if (c.middleC != 0) {
            // Diatonic numbers are octave * 7 + step, so step 0 of octave 5 is 35. The two calls
            // are inverses: one maps position to number, the other step and octave to position.
            EXPECT_EQ(clef.GetDiatonicNumber(c.middleC), 35) << c.type;
            EXPECT_EQ(clef.GetStaffPosition(0, 5), c.middleC) << c.type;
        }
    }
    CClefChunk treble(1);
    // The G above middle C sits on the second line (0x8002); the bass clef's F below middle C on 0x8006.
    EXPECT_EQ(treble.GetStaffPosition(4, 5), 0x8002);
    // 0x8002 lies four steps above the treble clef's middle C at 0x7FFE, hence 35 + 4.
    EXPECT_EQ(treble.GetDiatonicNumber(0x8002), 39);
    CClefChunk bass(2);
    bass.SetType(2);
    // Step 3 of octave 4 is number 31, four below middle C: 0x800A - 4 = 0x8006.
    EXPECT_EQ(bass.GetStaffPosition(3, 4), 0x8006);
    EXPECT_EQ(CClefChunk::DefaultClef().GetType(), 1);
    EXPECT_EQ(CClefChunk::DefaultClef().GetMeasure(), nullptr);
}

TEST(Clef, FilterWidthsAndMoves) {
    CClefChunk clef(1);
    EXPECT_TRUE(clef.MatchesFilter(nullptr, 0, 0, 1));
    // With 0x10 the id only has to lie in the clef range; 16450 belongs to another type than this
    // treble clef and still matches.
    EXPECT_TRUE(clef.MatchesFilter(nullptr, 0x10, 16450, 0));
    EXPECT_FALSE(clef.MatchesFilter(nullptr, 0x10, 16553, 0)); // percussion id outside the range
    EXPECT_TRUE(clef.MatchesFilter(nullptr, 0x40, 0, 0));
    EXPECT_FALSE(clef.MatchesFilter(nullptr, 0x40, 16456, 0));
    EXPECT_TRUE(clef.MatchesFilter(nullptr, 0x100, 16456, 0));
    // The same id 0 fails with 0x10 alone below, so here the match comes from the 0x10000 bit.
    EXPECT_TRUE(clef.MatchesFilter(nullptr, 0x10010, 0, 0));
    EXPECT_FALSE(clef.MatchesFilter(nullptr, 0x10, 0, 0));

    EXPECT_EQ(ClefWidth(100, false), 350);
    // The width is 3.5 times the first argument, halved when the flag is set and truncated: 101 *
    // 1.75 = 176.75 gives 176.
    EXPECT_EQ(ClefWidth(101, true), 176);
    // Dragging a mid-measure clef to the left edge leaves it at position 1; one at 0 stays movable.
    EXPECT_EQ(CClefChunk::ClampMovePosition(0x2000, 0), 1);
    EXPECT_EQ(CClefChunk::ClampMovePosition(0x2000, -40), 1);
    EXPECT_EQ(CClefChunk::ClampMovePosition(0, 0), 0);
    EXPECT_EQ(CClefChunk::ClampMovePosition(0x2000, 0x100), 0x100);
}

TEST(Clef, HitAreaAndHandleDependOnTheLineStart) {
    CHitRectPool rects(10);
    CHandlePool handles(10);
    CClefChunk clef(1);
    clef.SetPosition(0x4000);
    std::vector<int32_t> list;
    // The same clef is added twice: at a line start it gets the full width, within the line the
    // half width, 350 against 175.
    clef.AddHitRects(&rects, CClefChunk::kEntryLineStart, 500, 100, list);
    clef.AddHitRects(&rects, 0, 500, 100, list);
    ASSERT_EQ(list.size(), 2u);
    const CHitRect& start = rects.Get(list[0]);
    EXPECT_EQ(start.left, 500);
    EXPECT_EQ(start.right - start.left, 350);
    // The edges span 0xA00: at 0x100 a step, the eight steps from bottom to top line plus one step
    // of margin on either side.
    EXPECT_EQ(start.top, 0x87FFF00);
    EXPECT_EQ(start.bottom, 0x8800900);
    EXPECT_EQ(rects.Get(list[1]).right - rects.Get(list[1]).left, 175);

    // A clef at 0 asked to skip itself there makes no rectangle.
    CClefChunk atZero(2);
    atZero.AddHitRects(&rects, CClefChunk::kEntrySkipAtZero, 0, 100, list);
    EXPECT_EQ(list.size(), 2u);

    std::vector<int32_t> editorHandles;
    // The rectangle at the line start yields no handle; only the one within the line does.
    clef.AddHandles(&handles, editorHandles, &rects.Get(list[0]));
    EXPECT_TRUE(editorHandles.empty());
    clef.AddHandles(&handles, editorHandles, &rects.Get(list[1]));
    ASSERT_EQ(editorHandles.size(), 1u);
    const CHandleRecord& h = handles.Get(editorHandles[0]);
    // The handle sits on the middle line: position 0x8004 times 0x100.
    EXPECT_EQ(h.y, 0x800400);
    EXPECT_EQ(h.kind, 2);
    EXPECT_EQ(h.subKind, 1);
}

TEST_F(SignsTest, ClefsChainAlongTheStaff) {
    CClefChunk* bass = static_cast<CClefChunk*>(Measure(0, 0)->Chunks().front().get());
    EXPECT_EQ(Measure(0, 0)->GetStartClef(), bass);
    EXPECT_EQ(Measure(3, 0)->GetStartClef(), bass);
    EXPECT_EQ(Measure(0, 1)->GetStartClef(), nullptr); // the second staff has no clef: the default applies

    CClefChunk* treble = CreateClefWithUndo(doc.recorder, Measure(1, 0), 0x4000, TakeNextId(doc.counter));
    EXPECT_EQ(treble, nullptr); // no open step: nothing happens
    doc.recorder.Begin(kCaptionInsertClef);
    // The id is kept because the clef is looked up by it after the undo, when the old pointer may
    // no longer be used.
    const int32_t id = TakeNextId(doc.counter);
    treble = CreateClefWithUndo(doc.recorder, Measure(1, 0), 0x4000, id);
    ASSERT_NE(treble, nullptr);
    treble->SetTypeWithUndo(doc.recorder, 1);
    doc.recorder.End();
    // The new clef stands inside measure 1, so that measure still starts under the bass clef but
    // ends under the treble one. Only the measures after it start under the new clef.
    EXPECT_EQ(Measure(1, 0)->GetStartClef(), bass);
    EXPECT_EQ(Measure(1, 0)->GetEndClef(), treble);
    EXPECT_EQ(Measure(2, 0)->GetStartClef(), treble);
    // One more end than starts: measure 1 ends under this clef without having started under it.
    EXPECT_EQ(treble->StartMeasures(), (std::vector<CMeasure*>{Measure(2, 0), Measure(3, 0)}));
    EXPECT_EQ(treble->EndMeasures(), (std::vector<CMeasure*>{Measure(1, 0), Measure(2, 0), Measure(3, 0)}));
    // Relinking the staff (as a load does) lets every clef go of its measures and takes them back: each
    // list as it was, nothing listed twice.
    const std::vector<CMeasure*> bassStarts = bass->StartMeasures();
    const std::vector<CMeasure*> bassEnds = bass->EndMeasures();
    manager->GetStaff(0)->RelinkClefs();
    EXPECT_EQ(bass->StartMeasures(), bassStarts);
    EXPECT_EQ(bass->EndMeasures(), bassEnds);
    EXPECT_EQ(bass->StartMeasures(), (std::vector<CMeasure*>{Measure(0, 0), Measure(1, 0)}));
    EXPECT_EQ(treble->StartMeasures(), (std::vector<CMeasure*>{Measure(2, 0), Measure(3, 0)}));
    EXPECT_EQ(treble->EndMeasures(), (std::vector<CMeasure*>{Measure(1, 0), Measure(2, 0), Measure(3, 0)}));

    // No step is open here, unlike for the insertion above, yet the deletion can be undone on its
    // own: a single Undo brings the clef back and leaves its insertion in place.
    ASSERT_TRUE(treble->DeleteWithUndo(&doc.recorder, nullptr));
    EXPECT_EQ(Measure(2, 0)->GetStartClef(), bass);
    ASSERT_TRUE(doc.history.Undo());
    auto* again = static_cast<CClefChunk*>(Measure(1, 0)->FindChunkById(id));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetType(), 1);
    EXPECT_EQ(again->GetPosition(), 0x4000);
    EXPECT_EQ(Measure(2, 0)->GetStartClef(), again);
}

TEST_F(SignsTest, ClefOperationsUndoAndRedoToTheSameBytes) {
    CClefChunk* bass = static_cast<CClefChunk*>(Measure(0, 0)->Chunks().front().get());
    // Every CheckStep leaves the document as it was before the step, so the steps don't build on
    // each other: the paste below finds measure 2 of the second staff empty again.
    CheckStep("insert a clef", kCaptionInsertClef, [&](COperationRecorder& r) {
        CClefChunk* clef = CreateClefWithUndo(r, Measure(2, 1), 0x1000, r.NextObjectId());
        ASSERT_NE(clef, nullptr);
        clef->SetTypeWithUndo(r, 5);
    });
    CheckStep("change a clef", kCaptionDeleteClefStep,
              [&](COperationRecorder& r) { bass->SetTypeWithUndo(r, 9); });
    CheckStep("paste a clef past the measure's end", kCaptionInsertClef, [&](COperationRecorder& r) {
        CPasteAssociationsMap map;
        // A measure is 0x8000 wide, so position 0x9000 in measure 1 carries over to measure 2 at
        // 0x9000 - 0x8000 = 0x1000.
        bass->PasteWithUndo(Measure(1, 1), &r, &map, 0, 0x9000);
        ASSERT_EQ(Measure(2, 1)->Chunks().size(), 1u);
        EXPECT_EQ(Measure(2, 1)->Chunks().front()->GetPosition(), 0x1000);
        // The map links the source clef's id to the pasted copy.
        EXPECT_EQ(map, (CPasteAssociationsMap{{{bass->GetId(), Measure(2, 1)->Chunks().front().get()}}}));
    });
    // Undoing the deletion of a hidden bass clef restores a hidden bass clef.
    bass->SetHidden(true);
    CheckStep("delete a clef", kCaptionDeleteClefStep,
              [&](COperationRecorder& r) { bass->DeleteWithUndo(&r, nullptr); });
    // Fetched from the measure again, because the bass pointer must not be relied on after the
    // deletion.
    auto* back = static_cast<CClefChunk*>(Measure(0, 0)->Chunks().front().get());
    EXPECT_EQ(back->GetType(), 2);
    EXPECT_TRUE(back->IsHidden());
}

} // namespace
