/*
 * Checks that drawing a rest writes the right glyphs at the right pixels. The fixture puts one
 * staff on a page and keeps a drawing open on a recording device context. MakeRest files a rest in
 * an event and gives it hit rectangles, Draw places its glyphs by them, and Glyphs turns the
 * recorded text calls into points and codes that can be compared. The rectangles must therefore
 * exist before Draw is called.
 */
#include "notation/RestChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "score/HitRect.h"
#include "tests/render/StaffFixture.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr int kScale = 20;
constexpr double kZoom = 12.5;

class RestPainter : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterNotationPainters();
        // A staff space of 160 page units is 20 pixels at this zoom.
        ctx.zoom = kZoom;
        test::AddStaff(test::AddPage(ctx), 0, kScale);
        ctx.currentStaffRecord = 0;
        ctx.BeginDraw(&dc, false);
        // Drops whatever BeginDraw recorded, so that Glyphs sees nothing but the rest's own
        // output.
        dc.Clear();
    }
    // A rest filed in an event, with its hit rectangle taken at x = 1000.
    CRestChunk* MakeRest(int code, int dots) {
        auto* rest = new CRestChunk(11, code, dots);
        EXPECT_TRUE(rest->SetVerticalEvent(&event));
        const int32_t eventRect = rects.Take();
        rects.Get(eventRect).Set(&event, 1000, 0x1000000, 1001, 0x20FFFF00, 1000);
        rest->AddHitRects(&rects, 0, 160, &rects.Get(eventRect));
        return rest;
    }
    // The glyph codes written, with their points.
    std::vector<std::tuple<int, int, unsigned char>> Glyphs() const {
        std::vector<std::tuple<int, int, unsigned char>> out;
        // The cast to unsigned char keeps codes above 127 positive where plain char is signed.
        for (const RecordedCall& c : dc.CallsOf("TextOut"))
            out.emplace_back(c.args[0], c.args[1], static_cast<unsigned char>(c.text.at(0)));
        return out;
    }

    // Declared before ctx and so destroyed after it: SetUp leaves the drawing on dc open.
    RecordingDeviceContext dc;
    CScoreDrawContext ctx;
    CHitRectPool rects{8};
    CVerticalEventChunk event{10};
};

TEST_F(RestPainter, ThirtySecondRestDrawsItsDotAtTheGlyphEdgeThreeStepsUp) {
    CRestChunk* rest = MakeRest(7, 1);
    rest->Draw(ctx, nullptr, 0, true);
    const auto glyphs = Glyphs();
    ASSERT_EQ(glyphs.size(), 2u);
    CScoreDrawContext expected;
    expected.zoom = kZoom;
    test::AddStaff(test::AddPage(expected), 0, kScale);
    expected.currentStaffRecord = 0;
    RecordingDeviceContext reference;
    expected.BeginDraw(&reference, false);
    // The glyph calls below bypass Draw, so the font set is bound to the reference by hand, at the
    // same staff space.
    expected.fontSet.SetDC(&reference, kScale);
    reference.Clear();
    // Page units become pixels by zoom / 100, with the fraction cut off: 1000 gives 125.
    const CHitRect& body = *rest->GetFirstHitRect();
    // Step 4 above the bottom line is the middle line (y 40); the dot stands three steps higher, at the
    // right edge.
    expected.DrawRestGlyph(static_cast<int>(body.left * kZoom / 100), 40, 7);
    expected.DrawDotGlyph(static_cast<int>(body.right * kZoom / 100), 10);
    std::vector<std::tuple<int, int, unsigned char>> want;
    for (const RecordedCall& c : reference.CallsOf("TextOut"))
        want.emplace_back(c.args[0], c.args[1], static_cast<unsigned char>(c.text.at(0)));
    EXPECT_EQ(glyphs, want);
}

TEST_F(RestPainter, FermataPartsDrawNothingAndTheBodyDrawsTheFermata) {
    CRestChunk* rest = MakeRest(4, 0);
    rest->SetFermata(-1);
    // MakeRest took the rectangles before the fermata was set. They are taken afresh so that the
    // fermata gets its own, second one.
    rest->ClearHitRects();
    const int32_t eventRect = rects.Take();
    rects.Get(eventRect).Set(&event, 1000, 0x1000000, 1001, 0x20FFFF00, 1000);
    rest->AddHitRects(&rects, 0, 160, &rects.Get(eventRect));
    ASSERT_EQ(rest->HitRectIndexes().size(), 2u);
    rest->Draw(ctx, &rects.Get(rest->HitRectIndexes()[1]), 0, true);
    EXPECT_TRUE(Glyphs().empty());
    rest->Draw(ctx, nullptr, 0, true);
    ASSERT_EQ(Glyphs().size(), 2u);
    EXPECT_EQ(std::get<2>(Glyphs()[1]), render::GlyphCode(render::kGlyphFermataAbove));
}

} // namespace
