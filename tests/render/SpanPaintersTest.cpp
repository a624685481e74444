#include "notation/SlurChunk.h"
#include "notation/TupletChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "score/HitRect.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "tests/notation/SpanFixture.h"
#include "tests/render/StaffFixture.h"

#include <gtest/gtest.h>

using spanfix::SpanDocument;
using spanfix::XOf;

namespace {

class SpanPainters : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterNotationPainters(); }
    void SetUp() override {
        context.BeginDraw(&dc, false);
        // A staff whose line spacing draws curves one pixel thin, so each is one Bezier call.
        test::AddStaff(test::AddPage(context), 100, 6);
    }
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

struct DocPrefs : IPropertiesOwner {
    DocPrefs() { DefineDocumentPreferences(*this); }
};

TEST_F(SpanPainters, ATupletBracketFollowsItsStyle) {
    DocPrefs prefs;
    doc.score->SetDocumentPreferences(&prefs);
    CTupletChunkData* tuplet =
        CreateTupletWithUndo(&doc.Direct(), doc.Measure(1), 0x1000, doc.Measure(1), 0x7000);
    tuplet->SetData(5, 3, CTupletChunkData::DefaultLabel(5, 3));
    tuplet->SetBracketPosition(0, 0x8800C00);
    tuplet->SetBracketPosition(1, 0x8800E00);
    // Flat and beamed: one eight-point band (flat ends level); round: a curve; none: the label alone.
    struct Case {
        int style;
        size_t polygons;
        size_t curves;
    };
    for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{2, 0, 1}, Case{3, 0, 0}}) {
        prefs.SetPrefInt(DocPref::kTupletStyle, c.style);
        dc.Clear();
        tuplet->GetFirstSegment()->Draw(context, RectOf(tuplet->GetFirstSegment()), 0, true);
        const auto texts = dc.CallsOf("TextOut");
        ASSERT_EQ(texts.size(), 1u) << c.style;
        EXPECT_EQ(texts[0].text, "5:3");
        const auto polygons = dc.CallsOf("Polygon");
        EXPECT_EQ(polygons.size(), c.polygons) << c.style;
        EXPECT_EQ(dc.CallsOf("PolyBezier").size(), c.curves) << c.style;
        if (c.polygons == 1) {
            ASSERT_EQ(polygons[0].args.size(), 16u);
            // The second and third corners are the bracket's ends: level for the flat style only.
            EXPECT_EQ(polygons[0].args[3] == polygons[0].args[5], c.style == 0) << c.style;
        }
    }
    doc.score->SetDocumentPreferences(nullptr);
}

} // namespace
