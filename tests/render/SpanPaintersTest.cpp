#include "notation/SlurChunk.h"
#include "notation/TupletChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "score/HitRect.h"
#include "tests/notation/SpanFixture.h"

#include <gtest/gtest.h>

using spanfix::SpanDocument;
using spanfix::XOf;

namespace {

class SpanPainters : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterNotationPainters(); }
    void SetUp() override { context.BeginDraw(&dc, false); }
    void TearDown() override { context.EndDraw(); }
    // The rectangle a segment is drawn in: its extent in its measure at x 0 of its row.
    CHitRect* RectOf(CLongChunk* segment) {
        const int32_t index = rects.Take();
        rects.Get(index).Set(segment, segment->startX, 0x800000, segment->endX, 0x801000, segment->startX);
        return &rects.Get(index);
    }

    platform::RecordingDeviceContext dc;
    CScoreDrawContext context;
    CHitRectPool rects{100};
    SpanDocument doc;
};

TEST_F(SpanPainters, TheSlurOverThreeMeasuresJoinsUp) {
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x4000, doc.Measure(2), 0x4000);
    ASSERT_EQ(slur->Segments().size(), 3u);
    std::vector<std::vector<int>> curves;
    for (CLongChunk* segment : slur->Segments()) {
        dc.Clear();
        // Each measure stands at x 0 of its own row; its rectangle is the one hit-testing uses.
        std::vector<int32_t> list;
        static_cast<CSlurChunk*>(segment)->AddHitRects(&rects, 0, CMeasure::kDefaultStaffSpace, list);
        ASSERT_EQ(list.size(), 1u);
        segment->Draw(context, &rects.Get(list[0]), 0, true);
        const auto beziers = dc.CallsOf("PolyBezier");
        ASSERT_EQ(beziers.size(), 1u);
        curves.push_back(beziers[0].args);
    }
    // Each part draws the whole curve as seen from its measure: moved to one frame, the three are one.
    for (size_t i = 0; i < curves.size(); ++i) {
        ASSERT_EQ(curves[i].size(), 8u);
        const int32_t shift = slur->Segments()[i]->widthBefore - slur->Segments()[i]->startX;
        for (size_t k = 0; k < 8; k += 2)
            EXPECT_EQ(curves[i][k] + shift,
                      curves[0][k] + slur->Segments()[0]->widthBefore - slur->Segments()[0]->startX)
                << i << " " << k;
        for (size_t k = 1; k < 8; k += 2)
            EXPECT_EQ(curves[i][k], curves[0][k]) << i;
    }
}

TEST_F(SpanPainters, ATupletWritesItsLabel) {
    CTupletChunkData* tuplet =
        CreateTupletWithUndo(&doc.Direct(), doc.Measure(1), 0x1000, doc.Measure(1), 0x7000);
    tuplet->SetData(5, 3, CTupletChunkData::DefaultLabel(5, 3));
    tuplet->GetFirstSegment()->Draw(context, RectOf(tuplet->GetFirstSegment()), 0, true);
    const auto texts = dc.CallsOf("TextOut");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "5:3");
    EXPECT_FALSE(dc.CallsOf("LineTo").empty());
}

} // namespace
