/*
 * Checks how a span's parts stay in step: the data object held by the staff, its begin and end
 * markers, and one segment in each measure between them. Markers decide where a span runs, and
 * rebuilding segments from them follows whenever a marker has been moved by hand. Further tests
 * cover what each span type computes for itself, such as slur and tie curves, beam levels and
 * heights, tuplet labels, members and file records, and tremolo stems. Most edits go through the
 * recorder from Direct(), which keeps no history, while tests of undo open and close steps on the
 * document's own recorder.
 */
#include "notation/BeamChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/SlurChunk.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/ZazLoader.h"
#include "tests/notation/DurationTestKinds.h"
#include "tests/notation/SpanFixture.h"
#include "tests/score/ZazFixtures.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>

using spanfix::SpanDocument;
using spanfix::XOf;

namespace {

// The static cast is valid because IsSpanSegment was tested first. The measure still owns the
// chunks, so the pointers last only until its segments are rebuilt or removed.
std::vector<CLongChunk*> SegmentsIn(const CMeasure* measure) {
    std::vector<CLongChunk*> found;
    for (const auto& c : measure->Chunks())
        if (c->IsSpanSegment())
            found.push_back(static_cast<CLongChunk*>(c.get()));
    return found;
}

TEST(SpanProtocol, ASpanInsideOneMeasureHasOneSegmentWithBothMarkers) {
    SpanDocument doc;
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(1), 0x1000, doc.Measure(1), 0x6000);
    ASSERT_NE(slur, nullptr);
    // Asserted and not just expected, because the next line indexes the first element.
    ASSERT_EQ(slur->Segments().size(), 1u);
    CLongChunk* segment = slur->Segments()[0];
    EXPECT_EQ(segment->GetMeasure(), doc.Measure(1));
    EXPECT_TRUE(segment->StartsHere());
    EXPECT_TRUE(segment->EndsHere());
    // Segment x values count from the left edge of the segment's own measure.
    EXPECT_EQ(segment->startX, XOf(0x1000));
    EXPECT_EQ(segment->endX, XOf(0x6000));
    EXPECT_EQ(segment->widthBefore, 0);
    EXPECT_EQ(segment->widthAfter, 0);
    EXPECT_EQ(segment->GetChunkId(), slur->GetId());
    // Arc points are measured from the slur's start, so the end point's x is the distance between
    // the markers and not a place in the measure.
    EXPECT_EQ(slur->GetPoint(CArcChunkData::kEndPoint).x, XOf(0x6000) - XOf(0x1000));
    EXPECT_TRUE(slur->GetBeginMarker()->IsBeginMarker());
    EXPECT_TRUE(slur->GetEndMarker()->IsEndMarker());
    EXPECT_EQ(slur->GetBeginMarker()->GetMeasure(), doc.Measure(1));
}

TEST(SpanProtocol, SegmentsRunOverEveryMeasureAndAreReusedByMeasure) {
    SpanDocument doc;
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x4000, doc.Measure(2), 0x2000);
    ASSERT_EQ(slur->Segments().size(), 3u);
    // A copy, because the rebuild below changes the slur's own list and the old pointers are
    // needed for comparison.
    const std::vector<CLongChunk*> before = slur->Segments();
    const int32_t full = spanfix::kSystemWidth;
    EXPECT_EQ(before[0]->startX, XOf(0x4000));
    EXPECT_EQ(before[0]->endX, full);
    EXPECT_EQ(before[1]->startX, 0);
    // Each measure is a full system wide here, so the part before the middle segment is what
    // measure 0 has left after 0x4000; the third segment has one more full width before it.
    EXPECT_EQ(before[1]->widthBefore, full - XOf(0x4000));
    EXPECT_EQ(before[1]->widthAfter, XOf(0x2000));
    EXPECT_EQ(before[2]->widthBefore, 2 * full - XOf(0x4000));
    EXPECT_FALSE(before[1]->StartsHere() || before[1]->EndsHere());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SegmentsIn(doc.Measure(i)).size(), 1u) << i;

    // The end moves back one measure: the first two segments stay, the third goes.
    auto* end = slur->GetEndMarker();
    // TakeChunk hands over ownership of the marker and AddChunkDirect gives it to the other
    // measure. Its position stays 0x2000; only the measure changes, and RebuildSegments then
    // brings the segments in line.
    std::unique_ptr<CMeasureChunk> moved = doc.Measure(2)->TakeChunk(end);
    doc.Measure(1)->AddChunkDirect(std::move(moved));
    slur->RebuildSegments();
    ASSERT_EQ(slur->Segments().size(), 2u);
    // The same pointers, not just equal segments: a rebuild keeps the segment a measure already
    // has, so whatever refers to it stays valid.
    EXPECT_EQ(slur->Segments()[0], before[0]);
    EXPECT_EQ(slur->Segments()[1], before[1]);
    EXPECT_TRUE(SegmentsIn(doc.Measure(2)).empty());
}

// ComputeMarkerTarget only works out where a marker would land and moves nothing, so every case
// can share one slur with its ends at 0x2000 and 0x6000 of measure 1.
TEST(SpanProtocol, MarkersCarryIntoNeighbouringMeasuresAndKeepTheirOrder) {
    SpanDocument doc;
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(1), 0x2000, doc.Measure(1), 0x6000);
    CLongChunkEnd* begin = slur->GetBeginMarker();
    CLongChunkEnd* end = slur->GetEndMarker();
    // The first and last flags say that the marker's measure opens or closes its row, which stops
    // a marker from being carried further in that direction.
    struct Case {
        CLongChunkEnd* marker;
        int32_t position;
        bool first, last;
        CMeasure* measure;
        int32_t expected;
    };
    // A measure is 0x8000 units long and its end belongs to it: 0x8001 - 0x8000 gives 1 in the
    // next measure, while 0x10000 - 0x8000 gives 0x8000, which stays there and is not carried
    // again. Going back adds 0x8000, so -1 becomes 0x7FFF.
    const Case cases[] = {
        // Past the end of a measure that does not end its row: position 1 of the next one.
        {end, 0x8001, false, false, doc.Measure(2), 1},
        {end, 0x8000 + 0x8000, false, false, doc.Measure(2), 0x8000},
        // Before the start: 0x7fff of the previous one.
        {begin, -1, false, false, doc.Measure(0), 0x7FFF},
        // At the row's ends the computed position stands, even outside the measure.
        {end, 0x8001, false, true, doc.Measure(1), 0x8001},
        {begin, -1, true, false, doc.Measure(1), -1},
        // Past the other marker of the same measure: one unit short of it.
        {begin, 0x7000, false, false, doc.Measure(1), 0x5FFF},
        {end, 0x1000, false, false, doc.Measure(1), 0x2001},
    };
    for (const Case& c : cases) {
        const CMarkerTarget target = ComputeMarkerTarget(*c.marker, c.position, c.first, c.last);
        EXPECT_EQ(target.measure, c.measure) << c.position;
        EXPECT_EQ(target.position, c.expected) << c.position;
    }
    // The staff's last measure has nothing after it: the end stays at its end.
    CSlurChunkData* last = CreateSlurWithUndo(&doc.Direct(), doc.Measure(3), 0x100, doc.Measure(3), 0x200);
    // The last flag is false, so the marker would be carried on, but no measure follows; 0x9000 is
    // cut to 0x8000, whereas with the flag set a position past the end stands as it is.
    const CMarkerTarget clamped = ComputeMarkerTarget(*last->GetEndMarker(), 0x9000, false, false);
    EXPECT_EQ(clamped.measure, doc.Measure(3));
    EXPECT_EQ(clamped.position, 0x8000);
}

TEST(SpanProtocol, MovingAMarkerPastItsMeasureCarriesItWithUndo) {
    SpanDocument doc;
    doc.recorder.Begin(kCaptionInsertLegato);
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.recorder, doc.Measure(0), 0x2000, doc.Measure(1), 0x6000);
    doc.recorder.End();
    const auto before = doc.Save();
    doc.recorder.Begin(kCaptionInsertLegato);
    // The marker leaves measure 1 by one unit and lands in measure 2 at position 1; both the new
    // measure and the new position have to be undone together.
    slur->GetEndMarker()->MoveToPosition(0x8001, nullptr, &doc.recorder);
    doc.recorder.End();
    slur->RebuildSegments();
    EXPECT_EQ(slur->GetEndMarker()->GetMeasure(), doc.Measure(2));
    EXPECT_EQ(slur->GetEndMarker()->GetPosition(), 1);
    // Measures 0, 1 and 2 each hold a segment now, one more than before the move.
    EXPECT_EQ(slur->Segments().size(), 3u);
    ASSERT_TRUE(doc.history.Undo());
    // The slur's stored length is layout, rewritten by the layout pass after every step.
    doc.Staff()->RebuildSpanSegments();
    const auto undone = doc.Save();
    // Finds the first differing byte for the failure message only; the comparison itself is made
    // on the whole buffers, so a difference in length counts too.
    const auto diff = std::mismatch(before.begin(), before.end(), undone.begin(), undone.end());
    EXPECT_TRUE(undone == before) << "differs at " << (diff.first - before.begin()) << " of " << before.size()
                                  << "/" << undone.size();
}

TEST(SpanProtocol, PastingCarriesEndsPastTheMeasureEnd) {
    SpanDocument doc(5);
    CSlurChunkData* source =
        CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x1000, doc.Measure(0), 0x7001);
    // The false argument switches the extension off without losing its length: the copy must read
    // back both 40 and off.
    source->SetExtendDuration(40, false);
    // Pasting looks up each marker's target by the id of its source measure, so the map needs an
    // entry for every measure that holds a marker.
    spanfix::MeasurePasteMap map;
    map.measures[doc.Measure(0)->GetId()] = doc.Measure(1);
    source->CloneInto(doc.Staff(), &doc.Direct(), map, 0, 0x9000);
    // CloneInto's result is not used, so the copy is found as the one attached object that is not
    // the source.
    CSlurChunkData* copy = nullptr;
    for (const auto& data : doc.Staff()->AttachedObjects())
        if (data.get() != source)
            copy = dynamic_cast<CSlurChunkData*>(data.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->GetBeginMarker() && copy->GetEndMarker());
    // 0x9000 + 0x1000 = 0xA000: one measure on, at 0x2000; 0x9000 + 0x7001 = 0x10001: two on, at 1.
    EXPECT_EQ(copy->GetBeginMarker()->GetMeasure(), doc.Measure(2));
    EXPECT_EQ(copy->GetBeginMarker()->GetPosition(), 0x2000);
    EXPECT_EQ(copy->GetEndMarker()->GetMeasure(), doc.Measure(3));
    EXPECT_EQ(copy->GetEndMarker()->GetPosition(), 1);
    EXPECT_EQ(copy->Segments().size(), 2u);
    EXPECT_EQ(copy->GetExtendDuration(), 40);
    EXPECT_TRUE(copy->IsExtendDurationOff());

    // Too few measures after the mapped one: the copy gets no markers.
    map.measures[doc.Measure(0)->GetId()] = doc.Measure(3);
    // Mapped to measure 3, the begin would fall in measure 4 but the end in measure 5, and a
    // document of five measures ends at 4. The unchanged count shows that no half-made copy stays
    // attached.
    const size_t spans = doc.Staff()->AttachedObjects().size();
    source->CloneInto(doc.Staff(), &doc.Direct(), map, 0, 0x9000);
    ASSERT_EQ(doc.Staff()->AttachedObjects().size(), spans);
}

TEST(SpanProtocol, TupletsClonedKeepTheirNumbers) {
    SpanDocument doc(5);
    CTupletChunkData* source =
        CreateTupletWithUndo(&doc.Direct(), doc.Measure(0), 0x100, doc.Measure(0), 0x7000);
    source->SetData(5, 4, "5");
    source->SetVoice(2);
    spanfix::MeasurePasteMap map;
    map.measures[doc.Measure(0)->GetId()] = doc.Measure(2);
    source->CloneInto(doc.Staff(), &doc.Direct(), map, 0, 0);
    // The copy is appended, so it is the last attached object; comparing it with the source
    // catches the case where nothing was added.
    auto* copy = dynamic_cast<CTupletChunkData*>(doc.Staff()->AttachedObjects().back().get());
    ASSERT_NE(copy, source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetActual(), 5);
    EXPECT_EQ(copy->GetNormal(), 4);
    EXPECT_EQ(copy->GetVoice(), 2);
    EXPECT_EQ(copy->GetBeginMarker()->GetMeasure(), doc.Measure(2));
}

TEST(SpanProtocol, SavedSelectionFollowsMarkersAndSelectedMeasures) {
    SpanDocument doc;
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x100, doc.Measure(1), 0x200);
    EXPECT_FALSE(slur->SaveSelection());
    // Only the end marker lies in this measure, yet one selected measure is enough to flag the
    // span and both of its markers.
    doc.Measure(1)->SelectMeasure();
    EXPECT_TRUE(slur->SaveSelection());
    EXPECT_TRUE(slur->GetBeginMarker()->GetSavedSelection());
    EXPECT_TRUE(slur->GetEndMarker()->GetSavedSelection());
    doc.Measure(1)->DeselectMeasure();
    slur->SetSavedSelection(false);
    // A span without markers keeps its flag clear even when selected.
    CTupletChunkData* bare = nullptr;
    // Creates the data alone under a fixed id, so the tuplet has no markers to flag.
    ASSERT_TRUE(CreateLongChunkData(doc.Staff(), kTagTupletData, 999, 0));
    bare = dynamic_cast<CTupletChunkData*>(doc.Staff()->FindAttachedObject(999));
    bare->Select();
    EXPECT_FALSE(bare->SaveSelection());
}

TEST(SpanProtocol, DeletingWithoutHistoryRemovesMarkersSegmentsAndData) {
    SpanDocument doc;
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x100, doc.Measure(2), 0x200);
    // The middle measure holds a segment but no marker of this slur, so deleting the span must
    // take exactly one chunk from it.
    const auto before = doc.Measure(1)->Chunks().size();
    EXPECT_EQ(SegmentsIn(doc.Measure(1)).size(), 1u);
    // Deleting any segment deletes the whole span, itself included, so neither the segment nor the
    // slur pointer may be used after this call.
    EXPECT_TRUE(slur->GetFirstSegment()->DeleteWithUndo(&doc.Direct(), nullptr));
    EXPECT_TRUE(doc.Staff()->AttachedObjects().empty());
    EXPECT_EQ(doc.Measure(1)->Chunks().size(), before - 1);
    for (int i = 0; i < 3; ++i)
        for (const auto& c : doc.Measure(i)->Chunks())
            EXPECT_FALSE(c->IsSpanSegment() || c->IsSpanMarker()) << i;
}

TEST(SpanProtocol, DestroyingAMeasureLeavesItsSpansWithoutDanglingEnds) {
    SpanDocument doc;
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x100, doc.Measure(2), 0x200);
    // Unlinking passes ownership to the test; the reset then destroys the measure together with
    // the end marker in it, and the slur has to forget that marker at once.
    std::unique_ptr<CMeasure> gone = doc.Measure(2)->UnlinkFromTree();
    gone.reset();
    EXPECT_EQ(slur->GetEndMarker(), nullptr);
    EXPECT_FALSE(slur->IsComplete());
    // With one end gone the span has no extent, so the rebuild also removes the segments in the
    // measures that remain.
    slur->RebuildSegments();
    EXPECT_TRUE(slur->Segments().empty());
}

// --- slurs ----------------------------------------------------------------------------------------

TEST(Slurs, ControlPointsFitTheSlope) {
    // The heights a and b belong to the end points 0 and 3, c1 and c2 to the control points 1 and
    // 2; the signs of c1 and c2 tell which side the curve lies on.
    struct Case {
        int32_t a, b, c1, c2, expect1, expect2;
    };
    // The first pair differs by 0x100, too little for a slope. The others differ by 0x600, which
    // is 1536, so the steep control offset is 1152 while the other keeps its 375.
    const Case cases[] = {
        // Less than three steps apart: +-768 by their signs.
        {0x8800A00, 0x8800B00, 375, -10, 768, -768},
        // End lower, curve above: the lower end's offset is 3/4 of the difference, the other flat.
        {0x8801000, 0x8800A00, 375, 375, 375, 0x600 * 3 / 4},
        // End lower, curve below.
        {0x8801000, 0x8800A00, -375, -375, -(0x600 * 3 / 4), -375},
        // End higher, curve above / below.
        {0x8800A00, 0x8801000, 375, 375, 0x600 * 3 / 4, 375},
        {0x8800A00, 0x8801000, -375, -375, -375, -(0x600 * 3 / 4)},
    };
    SpanDocument doc;
    for (const Case& c : cases) {
        CSlurChunkData slur(1);
        slur.SetPoint(0, 0, c.a);
        slur.SetPoint(3, 0, c.b);
        slur.SetPoint(1, 600, c.c1);
        slur.SetPoint(2, 600, c.c2);
        slur.FitControlPointsWithUndo(&doc.Direct());
        EXPECT_EQ(slur.GetPoint(1).y, c.expect1) << c.a << " " << c.b;
        EXPECT_EQ(slur.GetPoint(2).y, c.expect2) << c.a << " " << c.b;
    }
}

TEST(Slurs, ControlHandlesKeepAwayFromTheirEnds) {
    SpanDocument doc;
    doc.recorder.Begin(kCaptionInsertLegato);
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.recorder, doc.Measure(0), 0x1000, doc.Measure(0), 0x7000);
    ASSERT_NE(slur, nullptr);
    CHandleRecord handle;
    // The sub-kind picks the point being dragged, here the control point next to the slur's start.
    handle.subKind = 1;
    handle.x = 1000;
    // Drag takes an absolute height but the control point stores an offset from its end, so the
    // targets below are built from the start's height.
    const int32_t start = slur->GetPoint(0).y;
    // To the end's own height, and far to the left.
    slur->GetFirstSegment()->Drag(&handle, 1000 - 5000, start + 10, &doc.recorder);
    doc.recorder.End();
    // The drag goes 4000 left of the handle's x of 1000, and the point stops at the slur's start.
    // Its height would be only 10 away from the end, so it is pushed out to 256.
    EXPECT_EQ(slur->GetPoint(1).x, 0);
    EXPECT_EQ(slur->GetPoint(1).y, 256);
    doc.recorder.Begin(kCaptionInsertLegato);
    slur->GetFirstSegment()->Drag(&handle, 1000, start - 100, &doc.recorder);
    doc.recorder.End();
    // At 100 on the other side the distance is again too small; the sign follows the drag, so the
    // minimum becomes -256.
    EXPECT_EQ(slur->GetPoint(1).y, -256);
}

TEST(Slurs, TheCurveOfAMiddleSegmentIsPartOfTheWholeOne) {
    SpanDocument doc;
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x4000, doc.Measure(2), 0x4000);
    ASSERT_EQ(slur->Segments().size(), 3u);
    const int32_t full = spanfix::kSystemWidth;
    // Each segment drawn in [0, full] sees the same whole curve, shifted by where it stands.
    std::vector<int32_t> starts;
    for (CLongChunk* segment : slur->Segments()) {
        const auto points = slur->ComputeCurve(*segment, 0, full, false, CMeasure::kDefaultStaffSpace);
        // Every segment gets the curve in its own coordinates, where the start lies widthBefore to
        // the left; adding that back must give the same start for all three.
        starts.push_back(points[0].x + segment->widthBefore);
        // The curve's length as a segment sees it is what lies before it, the width it is drawn in
        // and what lies after it.
        EXPECT_EQ(points[3].x - points[0].x, segment->widthBefore + full + segment->widthAfter);
    }
    EXPECT_EQ(starts[0], starts[1]);
    EXPECT_EQ(starts[1], starts[2]);
}

TEST(Slurs, EndHeightsWithoutModeBitsReadAsOwnStaff) {
    // A written body is read back into a second slur, so the heights below come from the bytes and
    // not from the first object.
    CZazWriter w;
    CSlurChunkData written(5);
    written.SetPoint(0, 0, 0x00000A00);
    written.SetPoint(3, 0, 0x08000B00);
    written.WriteZazBody(w, false);
    CZazReader r(w.Bytes());
    CSlurChunkData read(5);
    read.ReadBody(r);
    EXPECT_FALSE(r.Overrun());
    // 0xA00 has no mode bits and gets 0x08000000 on reading, giving 0x08000A00; the other end
    // already carries that mode and stays unchanged.
    EXPECT_EQ(read.GetPoint(0).y, 0x08000A00);
    EXPECT_EQ(read.GetPoint(3).y, 0x08000B00);
    EXPECT_EQ(read.GetVoice(), -1);
}

// --- ties -----------------------------------------------------------------------------------------

TEST(Ties, CurveHeightsByLength) {
    const int32_t u = 609;
    struct Case {
        int32_t units, height;
    };
    // Strict and non-strict bounds as the ranges say: 1 and 4 units fall into the next range up.
    const Case cases[] = {{1, 128}, {4, 256}, {8, 256}, {16, 512}, {17, 768}};
    // Lengths are multiples of the unit u, so only the ratio matters: 16 units still give 512
    // while 17 give 768. The last argument puts the tie below, which only flips the sign.
    for (const Case& c : cases) {
        EXPECT_EQ(CTieChunkData::CurveHeight(u, c.units * u, false), c.height) << c.units;
        EXPECT_EQ(CTieChunkData::CurveHeight(u, c.units * u, true), -c.height) << c.units;
    }
    // One less than a single unit falls under the first bound and gives the smallest height, 48.
    EXPECT_EQ(CTieChunkData::CurveHeight(u, u - 1, false), 48);
}

TEST(Ties, BelowIsPropertyOneAndATieWithoutNotesIsHidden) {
    // A new tie starts below and, with no notes to take a voice from, reports -1.
    CTieChunkData tie(3);
    EXPECT_TRUE(tie.IsBelow());
    EXPECT_TRUE(tie.IsHidden());
    EXPECT_EQ(tie.GetVoice(), -1);
    tie.SetProperty(CTieChunkData::kPropertyBelow, 0);
    EXPECT_EQ(tie.GetProperty(CTieChunkData::kPropertyBelow), 0);
    EXPECT_FALSE(tie.IsComplete());
}

// --- beams ----------------------------------------------------------------------------------------

std::vector<CBeamLevel> Levels(std::vector<int32_t> levels, std::vector<int> hooks, int32_t previous = 0,
                               int32_t next = 0) {
    // Stems stand 1000 apart and hooks needs an entry for each level. The result has one extra
    // element at either end for the neighbouring measures, so stem i is at l[i + 1]; 5000 is the x
    // of the closing one.
    std::vector<CBeamStemInfo> stems;
    for (size_t i = 0; i < levels.size(); ++i)
        stems.push_back({int32_t(i) * 1000, levels[i], hooks[i]});
    return CBeamChunkData::ComputeLevels(stems, previous, next, 5000);
}

TEST(Beams, PartialBeamsGoWhereTheHookSideSays) {
    // Eighth, sixteenth, eighth: the sixteenth's second level points to the next stem by default...
    auto l = Levels({1, 2, 1}, {1, 1, 1});
    // The sixteenth is the second stem and so l[2]. Its single shared level joins the eighth on
    // the left, and the leftover second level goes right.
    EXPECT_EQ(l[2].left, 1);
    EXPECT_EQ(l[2].right, 2);
    // ...and to the previous one when its hook side is 0.
    l = Levels({1, 2, 1}, {1, 0, 1});
    EXPECT_EQ(l[2].left, 2);
    EXPECT_EQ(l[2].right, 1);
    // A sixteenth that starts the beam gets it to the right, one that ends it to the left.
    l = Levels({2, 1, 1}, {0, 1, 1});
    // The hook side is 0, which asks for the left, but no stem stands there, so the partial beam
    // has to go right.
    EXPECT_EQ(l[1].right, 2);
    l = Levels({1, 1, 2}, {1, 1, 1});
    EXPECT_EQ(l[3].left, 2);
    // A lone stem without neighbours points left whatever its side.
    l = Levels({2}, {1});
    EXPECT_EQ(l[1].left, 2);
    EXPECT_EQ(l[1].right, 0);
    // Neighbours in other measures count as stems of the beam.
    l = Levels({2}, {1}, 1, 1);
    // A level of 1 on each side links the stem both ways: the first level joins the neighbours,
    // and the second points right as its hook side says.
    EXPECT_EQ(l[1].left, 1);
    EXPECT_EQ(l[1].right, 2);
    EXPECT_EQ(l[0].right, 1);
    EXPECT_EQ(l[2].left, 1);
    EXPECT_EQ(l[2].x, 5000);
}

TEST(Beams, TheLineIsContinuousAcrossABarline) {
    // Two measures of 8000 each; stems at x 6000 of the first and 2000 of the second: along the beam
    // they stand 0 and 4000 from the first stem, and the heights lie on one straight line.
    const int32_t start = 0x8801000, end = 0x8800800, total = 4000;
    // The height is a straight line between the ends, so the middle is 0x8801000 - 0x400 =
    // 0x8800C00. Both ends carry the same mode bits; they cancel in the difference, which makes
    // plain arithmetic on the packed values work.
    const int32_t first = CBeamChunkData::HeightAt(start, end, total, 0);
    const int32_t middle = CBeamChunkData::HeightAt(start, end, total, 2000);
    const int32_t last = CBeamChunkData::HeightAt(start, end, total, 4000);
    EXPECT_EQ(first, start);
    EXPECT_EQ(last, end);
    EXPECT_EQ(middle, start + (end - start) / 2);
}

TEST(Beams, ModeBitsCarryFromOneEndToTheOther) {
    CBeamChunkData beam(4);
    beam.SetStartPosition(0x20801000);
    EXPECT_EQ(beam.GetStartHeight(), 0x20801000);
    // The end was never set, so the first start height fills both ends.
    EXPECT_EQ(beam.GetEndHeight(), 0x20801000);
    beam.SetEndPosition(0x08800200);
    // Both ends have to share one mode: the end's 0x08000000 replaces the start's 0x20000000,
    // while the start's height bits, 0x801000, stay as they were.
    EXPECT_EQ(beam.GetStartHeight() & kHeightModeMask, 0x08000000);
    EXPECT_EQ(beam.GetStartHeight() & ~kHeightModeMask, 0x801000);
}

// --- tuplets --------------------------------------------------------------------------------------

TEST(Tuplets, ToolsAndLabelsByNumbers) {
    struct Case {
        int32_t actual, normal;
        int tool;
        const char* label;
    };
    // Both numbers matter, not just the first: 5 against 4 is labelled "5", but 5 against 3 needs
    // "5:3" and has a different symbol.
    const Case cases[] = {{3, 2, 16499, "3"}, {5, 4, 16501, "5"}, {5, 3, 16503, "5:3"},
                          {7, 2, 16561, "7"}, {2, 3, 16498, "2"}, {6, 4, 16502, "6"}};
    for (const Case& c : cases) {
        EXPECT_EQ(CTupletChunkData::SymbolIdFor(c.actual, c.normal), c.tool) << c.label;
        EXPECT_EQ(CTupletChunkData::DefaultLabel(c.actual, c.normal), c.label);
    }
    CTupletChunkData tuplet(1);
    // Integer arithmetic: 608 * 9 / 8 is 684 and 608 * 9 / 16 is 342, together 1026. Multiplying
    // before dividing keeps the precision.
    EXPECT_EQ(tuplet.GetEndExtension(608), 608 * 9 / 8 + 608 * 9 / 16);
}

// A tuplet record in the layout of a file version.
std::vector<uint8_t> TupletBody(uint16_t version, int8_t voice, int32_t start, int32_t end) {
    CZazWriter w;
    for (uint32_t v : {11u, 0u, 0u})
        w.WriteInt(v, 4);
    w.WriteInt(0, 1);
    // The voice byte exists only from version 524 on; a reader that expects it earlier would take
    // every later field from the wrong offset.
    if (version > 523)
        w.WriteInt(static_cast<uint8_t>(voice), 1);
    // The normal count comes before the actual one, so this record is five in the time of four.
    w.WriteInt(4, 2);
    w.WriteInt(5, 2);
    w.WriteString("5");
    if (version >= 514) {
        w.WriteInt(static_cast<uint32_t>(start), 4);
        w.WriteInt(static_cast<uint32_t>(end), 4);
    }
    return w.Bytes();
}

TEST(Tuplets, VersionGatesOfTheRecord) {
    struct Case {
        uint16_t version;
        int voice;
        int32_t start, end;
    };
    // Each gate is tested on both sides. Version 513 has no bracket heights, so both read as
    // 0x8801000; 523 has heights but no voice, which reads as -1; 524 has both.
    const Case cases[] = {{513, -1, 0x8801000, 0x8801000},
                          {514, -1, 0x8800800, 0x8800900},
                          {523, -1, 0x8800800, 0x8800900},
                          {524, 2, 0x8800800, 0x8800900}};
    for (const Case& c : cases) {
        CZazReader r(TupletBody(c.version, 2, 0x8800800, 0x8800900));
        // The version has to be set before the body is read, since it decides which fields the
        // reader expects.
        r.SetVersion(c.version);
        CTupletChunkData tuplet(9);
        tuplet.ReadBody(r);
        EXPECT_FALSE(r.Overrun()) << c.version;
        // Nothing left over, together with no overrun, proves that the reader took exactly the
        // fields this version holds.
        EXPECT_EQ(r.Remaining(), 0) << c.version;
        EXPECT_EQ(tuplet.GetVoice(), c.voice) << c.version;
        EXPECT_EQ(tuplet.GetActual(), 5);
        EXPECT_EQ(tuplet.GetNormal(), 4);
        EXPECT_EQ(tuplet.GetBracketPosition(0), c.start) << c.version;
        EXPECT_EQ(tuplet.GetBracketPosition(1), c.end) << c.version;
    }
}

TEST(Tuplets, MembersAreTheVoiceSlotsOfTheEventsBetweenTheMarkers) {
    SpanDocument doc;
    // Events at 0x1000, 0x3000 and 0x7800 with a rest in slots 0 and 1 each; the tuplet runs from 0x800
    // to 0x7000.
    std::vector<CDurationChunk*> slot0, slot1;
    for (int32_t position : {0x1000, 0x3000, 0x7800}) {
        auto event = std::make_unique<CVerticalEventChunk>(doc.Direct().NextObjectId());
        event->SetPosition(position);
        for (auto* list : {&slot0, &slot1}) {
            // The rest is handed to the event and goes with it when the event is destroyed; the
            // lists keep plain pointers for the checks only.
            auto* rest = new CTestDuration(doc.Direct().NextObjectId(), kNoteValueEighth, 0);
            EXPECT_TRUE(rest->SetVerticalEvent(event.get()));
            list->push_back(rest);
        }
        doc.Measure(1)->AddChunkDirect(std::move(event));
    }
    CTupletChunkData* tuplet =
        CreateTupletWithUndo(&doc.Direct(), doc.Measure(1), 0x800, doc.Measure(1), 0x7000);
    ASSERT_NE(tuplet, nullptr);
    // Two events lie inside the range, at 0x1000 and 0x3000, with two rests each; the one at
    // 0x7800 is past the end marker. No voice is set yet, so both slots count.
    EXPECT_EQ(tuplet->Members().size(), 4u);
    int32_t actual = 0, normal = 0;
    EXPECT_TRUE(slot0[0]->GetTupletRatio(actual, normal));
    EXPECT_EQ(actual, 3);
    EXPECT_FALSE(slot0[2]->GetTupletRatio(actual, normal));
    tuplet->SetVoice(1);
    // The members are collected again after the voice changes; a rest that no longer belongs must
    // also lose its link back to the tuplet.
    tuplet->CollectMembers();
    ASSERT_EQ(tuplet->Members().size(), 2u);
    EXPECT_EQ(tuplet->Members()[0], slot1[0]);
    EXPECT_EQ(slot0[0]->GetTupletCount(), 0u);
    // The members leave the tuplet as they go, and the tuplet lets go of the rest as it goes.
    std::unique_ptr<CMeasureChunk> event =
        doc.Measure(1)->TakeChunk(doc.Measure(1)->FindFirstChunkOfTag(kTagVerticalEvent));
    // This is the event at 0x1000, so slot0[0] and slot1[0] are destroyed here and must not be
    // used again; one of the tuplet's two members remains.
    event.reset();
    EXPECT_EQ(tuplet->Members().size(), 1u);
    tuplet->DeleteWithUndo(&doc.Direct());
    EXPECT_EQ(slot1[1]->GetTupletCount(), 0u);
}

TEST(Tuplets, ALevelStyleDragMovesBothEnds) {
    SpanDocument doc;
    CTupletChunkData* tuplet =
        CreateTupletWithUndo(&doc.Direct(), doc.Measure(0), 0x100, doc.Measure(0), 0x7000);
    CHandleRecord handle;
    handle.subKind = CLongChunk::kDragEnd;
    // Only the end handle is dragged, yet both bracket heights take the new value, which keeps the
    // bracket level.
    tuplet->GetFirstSegment()->Drag(&handle, 0, 0x8800500, &doc.Direct());
    EXPECT_EQ(tuplet->GetBracketPosition(0), 0x8800500);
    EXPECT_EQ(tuplet->GetBracketPosition(1), 0x8800500);
}

// --- two-note tremolos ----------------------------------------------------------------------------

TEST(Tremolos, StrokesAreProperty2AndVoiceComesFromAStem) {
    CLongTremoloChunkData tremolo(6);
    EXPECT_EQ(tremolo.GetProperty(2), 1);
    tremolo.SetProperty(2, 3);
    EXPECT_EQ(tremolo.GetStrokes(), 3);
    EXPECT_TRUE(tremolo.IsHidden());
    CChunk second(MakeTag("stem"), 77);
    tremolo.AddStem(nullptr);
    tremolo.SetPendingStaffId(0);
    // The null added before must not have taken a place, so this stem counts as the first one.
    tremolo.AddStem(&second);
    EXPECT_EQ(tremolo.GetFirstStem(), &second);
    // With a single stem there is no partner to return, and the tremolo stays hidden because it
    // needs two.
    EXPECT_EQ(tremolo.GetOtherStem(&second), nullptr);
    EXPECT_TRUE(tremolo.IsHidden());
    // Locals are destroyed in reverse order, so the stem dies before the tremolo; removing it
    // first leaves no pointer to it behind, and without stems the voice is -1.
    tremolo.RemoveStem(&second);
    EXPECT_EQ(tremolo.GetVoice(), -1);
}

} // namespace
