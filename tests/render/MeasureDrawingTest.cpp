// A measure's hit areas in a row (line signatures, hidden symbols, barline areas) and its own drawing.
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/notation/SpanFixture.h"
#include "tests/render/StaffFixture.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kOffsets[CMeasure::kLineOffsetCount] = {0, 100, 800, 1600, 300, 2400, 900, 1800};

class MeasureDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterNotationPainters(); }
    // The chunks behind the row's rectangles.
    std::vector<const CChunk*> Owners(const std::vector<int32_t>& hits) {
        std::vector<const CChunk*> out;
        for (int32_t i : hits)
            out.push_back(rects.Get(i).chunk);
        return out;
    }
    void Release(std::vector<int32_t>& hits) {
        for (int32_t i : hits)
            if (CChunk* c = rects.Get(i).chunk)
                c->ClearHitRects();
        hits.clear();
    }

    CHitRectPool rects{200};
    spanfix::SpanDocument doc{2};
};

TEST_F(MeasureDrawing, LineStartShowsTheSignaturesAndHiddenOnesOnlyInHiddenSymbolsMode) {
    CMeasure* first = doc.Measure(0);
    CMeasure* second = doc.Measure(1);
    std::vector<int32_t> hits, events;
    first->AddHitRects(&rects, 5000, 609, hits, events, true, false, kOffsets);
    EXPECT_EQ(first->GetDrawX(), 5000);
    // The clef in its column, the key signature and the time signature; the clef at position 0 is not
    // drawn again among the chunks.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(rects.Get(hits[0]).chunk, first->GetStartClef());
    EXPECT_EQ(rects.Get(hits[0]).value, 5100);
    EXPECT_EQ(rects.Get(hits[1]).chunk, first->GetKeySignature());
    Release(hits);

    // The next system's measure at a line start shows the inherited clef (mode 129) and key.
    second->AddHitRects(&rects, 0, 609, hits, events, true, false, kOffsets);
    ASSERT_GE(hits.size(), 2u);
    EXPECT_EQ(rects.Get(hits[0]).flags, CClefChunk::kEntryLineStart | 0x80u);
    Release(hits);
    // Inside a line it shows neither.
    second->AddHitRects(&rects, 0, 609, hits, events, false, false, kOffsets);
    EXPECT_TRUE(hits.empty());

    // A hidden clef: no rectangle unless the hidden-symbols mode is on.
    first->GetStartClef()->SetHidden(true);
    first->AddHitRects(&rects, 0, 609, hits, events, true, false, kOffsets);
    for (const CChunk* c : Owners(hits))
        EXPECT_NE(c, first->GetStartClef());
    Release(hits);
    first->AddHitRects(&rects, 0, 609, hits, events, true, false, kOffsets, 0x10000);
    EXPECT_EQ(Owners(hits)[0], first->GetStartClef());
    Release(hits);
}

TEST_F(MeasureDrawing, ALeftRepeatAtTheRowStartHasASecondArea) {
    CMeasure* measure = doc.Measure(1);
    CBarlineChunk* barline = measure->GetSystem()->GetStartBarline();
    ASSERT_NE(barline, nullptr);
    barline->SetParam(CBarlineChunk::kParamType, 4);
    std::vector<int32_t> hits;
    measure->AddBarlineHitRects(&rects, true, 1000, 50, 0, hits, false, true, false, kOffsets);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(rects.Get(hits[0]).flags, CMeasure::kBarlineArea | CMeasure::kBarlineRowStart);
    EXPECT_EQ(rects.Get(hits[0]).left, 1000);
    EXPECT_EQ(rects.Get(hits[0]).right, 2450);
    EXPECT_EQ(rects.Get(hits[1]).flags, CMeasure::kBarlineArea | CMeasure::kBarlineRepeatArea);
    EXPECT_EQ(rects.Get(hits[1]).value, 1300);
    Release(hits);
    // A plain barline inside a line: one area; hidden, none unless hidden symbols are shown.
    barline->SetParam(CBarlineChunk::kParamType, 1);
    measure->AddBarlineHitRects(&rects, true, 1000, 50, 0, hits, false, false, true, kOffsets);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(rects.Get(hits[0]).flags, CMeasure::kBarlineArea | CMeasure::kBarlineRowEnd);
    Release(hits);
    barline->SetParam(CBarlineChunk::kParamHidden, 1);
    measure->AddBarlineHitRects(&rects, true, 1000, 50, 0, hits, false, false, false, kOffsets);
    EXPECT_TRUE(hits.empty());
}

TEST_F(MeasureDrawing, TheBlackFlagDropsSelectionAndErrorBackgrounds) {
    CMeasure* measure = doc.Measure(0);
    measure->SelectMeasure();
    measure->SetRhythmError(true);
    CScoreDrawContext ctx;
    ctx.zoom = 1.0;
    test::AddStaff(test::AddPage(ctx), 100, 10);
    ctx.currentStaffRecord = 0;
    auto rectangles = [&](unsigned flags) {
        platform::RecordingDeviceContext dc;
        ctx.BeginDraw(&dc, false);
        measure->Draw(ctx, flags, false);
        ctx.EndDraw();
        return dc.CallsOf("Rectangle").size();
    };
    // Five lines and the selection background; in black, the lines alone.
    EXPECT_EQ(rectangles(0), 6u);
    EXPECT_EQ(rectangles(kDrawBlack), 5u);
}

} // namespace
