// The renderers of the drawing context against their numeric rules: barline strokes, ledger-line extents,
// articulation stacks, key signatures, the thick curve and the text marks.
#include "notation/ArticulationRecord.h"
#include "platform/RecordingDeviceContext.h"
#include "render/ScoreDrawContext.h"
#include "tests/render/StaffFixture.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The text calls of one drawing, as readable lines.
template <class F> std::string TextCalls(CScoreDrawContext& ctx, F draw) {
    RecordingDeviceContext dc;
    ctx.BeginDraw(&dc, false);
    draw();
    ctx.EndDraw();
    std::string out;
    for (const auto& c : dc.CallsOf("TextOut"))
        out += c.ToString() + "\n";
    return out;
}

std::vector<Rect> Rectangles(const RecordingDeviceContext& dc) {
    std::vector<Rect> out;
    for (const auto& c : dc.CallsOf("Rectangle"))
        out.push_back(Rect{c.args[0], c.args[1], c.args[2], c.args[3]});
    return out;
}

} // namespace

TEST(Renderers, BarlineStrokesAndTheirSubstitutionAtLineEnds) {
    CScoreDrawContext ctx;
    ctx.zoom = 10.0;
    ctx.origin = 10000; // o = 1000
    auto g = ctx.ComputeBarline(5, false, false);
    ASSERT_EQ(g.count, 2);
    EXPECT_EQ(g.strokes[0].x, 986);
    EXPECT_EQ(g.strokes[0].width, 27);
    EXPECT_EQ(g.strokes[1].x, 959);
    EXPECT_EQ(g.strokes[1].width, 9);
    ASSERT_EQ(g.dotCount, 1);
    EXPECT_EQ(g.dots[0], 923);

    struct Case {
        int kind;
        bool starts, ends;
        int drawn;
    } cases[] = {{6, false, true, 5}, {4, true, false, 1}, {8, true, false, 1},  {4, false, true, 1},
                 {7, false, true, 2}, {8, false, true, 3}, {7, false, false, 4}, {8, false, false, 4},
                 {1, true, false, 1}, {3, false, false, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(ctx.ComputeBarline(c.kind, c.starts, c.ends).kind, c.drawn) << c.kind;
    // Kind 6 draws both sides: thick, thin to the right with dots, thin to the left with dots.
    g = ctx.ComputeBarline(6, false, false);
    EXPECT_EQ(g.count, 3);
    EXPECT_EQ(g.dotCount, 2);
}

TEST(Renderers, BarlineSkipsAnAbsentOssiaAndJoinsOnlyWhereTheFlagsAllow) {
    CScoreDrawContext ctx;
    ctx.zoom = 1.0; // thin strokes of 1

    auto draw = [&](bool joins3, bool mayPass1, bool starts) {
        test::AddPage(ctx);
        test::AddStaff(ctx, 100, 10, {3, false, mayPass1, false});
        test::AddStaff(ctx, 200, 10, {3, true, false, true}); // an ossia shown nowhere
        test::AddStaff(ctx, 300, 10, {3, joins3, false, false});
        ctx.currentStaffRecord = 0;
        ctx.origin = 500;
        RecordingDeviceContext dc;
        ctx.BeginDraw(&dc, false);
        ctx.DrawBarline(1, starts, false);
        ctx.EndDraw();
        return Rectangles(dc);
    };
    // Row 1 gets its own stroke, the ossia none; row 3 joins up to row 1 only with both flags.
    auto r = draw(true, true, false);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (Rect{5, 100, 6, 140}));
    EXPECT_EQ(r[1], (Rect{5, 100, 6, 340}));
    r = draw(true, false, false);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], (Rect{5, 300, 6, 340}));
    r = draw(false, false, true);
    EXPECT_EQ(r[1], (Rect{5, 100, 6, 340}));
}

TEST(Renderers, LedgerLinesFollowTheTableOfExtents) {
    CScoreDrawContext ctx;
    ctx.zoom = 1.0;
    test::AddStaff(test::AddPage(ctx), 1000, 20);
    ctx.currentStaffRecord = 0;
    auto lines = [&](int32_t ll, int32_t hl, int32_t lr, int32_t hr, int kind) {
        RecordingDeviceContext dc;
        ctx.BeginDraw(&dc, false);
        ctx.DrawLedgerLines(10000, ll, hl, lr, hr, kind);
        ctx.EndDraw();
        std::vector<std::vector<int>> out;
        for (const auto& c : dc.CallsOf("LineTo"))
            out.push_back(c.args);
        return out;
    };
    // Left notes down to 0x7FFA, right notes to 0x7FFE: wide 30, narrow 10 at a spacing of 20.
    auto l = lines(0x7FFA, 0x8004, 0x7FFE, 0x8004, 0);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], (std::vector<int>{70, 1100, 130, 1100}));
    EXPECT_EQ(l[1], (std::vector<int>{70, 1120, 110, 1120}));
    EXPECT_EQ(l[2], (std::vector<int>{70, 1140, 110, 1140}));
    // Head kind 2 widens the lines below to 7/4 of a space, but not those above.
    l = lines(0x7FFE, 0x800A, 0x8000, 0x8000, 2);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], (std::vector<int>{65, 1100, 110, 1100}));
    EXPECT_EQ(l[1], (std::vector<int>{70, 980, 110, 980}));
    // The staff selector of a position plays no part.
    EXPECT_EQ(lines(0x87FFE, 0x88004, 0x88000, 0x88000, 0).size(), 1u);
    EXPECT_TRUE(lines(0x8000, 0x8008, 0x8000, 0x8008, 0).empty());
}

TEST(Renderers, StemFlagsAndHeadsByValue) {
    CScoreDrawContext ctx;
    ctx.zoom = 1.0;
    test::AddStaff(test::AddPage(ctx), 1000, 20);
    ctx.currentStaffRecord = 0;
    auto draw = [&](int value) {
        RecordingDeviceContext dc;
        ctx.BeginDraw(&dc, false);
        ctx.DrawStem(10000, value, 0x8002, 0x8002, 7 * 256, false, 0);
        ctx.EndDraw();
        return std::make_pair(dc.CallsOf("Rectangle").size(), dc.CallsOf("TextOut").size());
    };
    EXPECT_EQ(draw(4), std::make_pair(size_t{1}, size_t{0}));
    EXPECT_EQ(draw(5), std::make_pair(size_t{1}, size_t{1}));
    EXPECT_EQ(draw(3), std::make_pair(size_t{1}, size_t{0}));
    EXPECT_EQ(draw(2), std::make_pair(size_t{0}, size_t{0}));
    // A whole note is the long-note glyph; a half note the hollow head.
    const std::string whole = TextCalls(ctx, [&] { ctx.DrawNotehead(10000, 2, 0x8002, false, 0); });
    const std::string longGlyph = TextCalls(ctx, [&] {
        ctx.fontSet.SetDC(ctx.DC(), 20);
        ctx.DrawLongNoteheadGlyph(100 + 1 - 0, 1060, 2, false);
    });
    EXPECT_EQ(whole, longGlyph);
}

TEST(Renderers, ArticulationStacksMoveOutwardByTheTable) {
    CScoreDrawContext ctx;
    ctx.zoom = 1.0;
    test::AddStaff(test::AddPage(ctx), 1000, 20);
    ctx.currentStaffRecord = 0;
    using R = CArticulationRecord;
    constexpr int32_t a = 0x8800C, b = 0x87FFC;

    // Staccato below at b, the accent below at b - 3.
    R rec;
    rec.Set(R::kStaccato, 1);
    rec.Set(R::kAccent, 1);
    EXPECT_EQ(TextCalls(ctx, [&] { ctx.DrawArticulations(10000, a, b, &rec, 0); }), TextCalls(ctx, [&] {
                  ctx.fontSet.SetDC(ctx.DC(), 20);
                  ctx.DrawArticulationGlyph(100, ctx.StaffPositionToY(b), 0, false);
                  ctx.DrawArticulationGlyph(100, ctx.StaffPositionToY(b - 3), 2, false);
              }));

    // A fermata below and "sf": the "sf" stays at the above stack + 2.
    R sf;
    sf.Set(R::kAccentKind, 1);
    EXPECT_EQ(TextCalls(ctx, [&] { ctx.DrawArticulations(10000, a, b, &sf, 1); }), TextCalls(ctx, [&] {
                  ctx.fontSet.SetDC(ctx.DC(), 20);
                  ctx.DrawArticulationGlyph(100, ctx.StaffPositionToY(b - 2), 9, false);
                  ctx.DrawDynamicText(100, ctx.StaffPositionToY(a + 2), 11);
              }));

    // A mordent above with its upper accidental: raised to the limit, the accidental three steps higher.
    R mordent;
    mordent.Set(R::kMordent, static_cast<uint8_t>(-1));
    mordent.Set(R::kOrnamentAccidental1, 0x80);
    mordent.Set(R::kTenuto, static_cast<uint8_t>(-1));
    EXPECT_EQ(TextCalls(ctx, [&] { ctx.DrawArticulations(10000, 0x88009, b, &mordent, -1); }),
              TextCalls(ctx, [&] {
                  ctx.fontSet.SetDC(ctx.DC(), 20);
                  ctx.DrawArticulationGlyph(100, ctx.StaffPositionToY(0x88009), 1, true);
                  ctx.DrawArticulationGlyph(100, ctx.StaffPositionToY(0x8800B), 5, true);
                  ctx.DrawSmallAccidentalGlyph(100, ctx.StaffPositionToY(0x8800E), 0x80, false);
                  ctx.DrawArticulationGlyph(100, ctx.StaffPositionToY(0x88010), 9, true);
              }));
    // Without a record only the fermata.
    EXPECT_EQ(TextCalls(ctx, [&] { ctx.DrawArticulations(10000, a, b, nullptr, -1); }), TextCalls(ctx, [&] {
                  ctx.fontSet.SetDC(ctx.DC(), 20);
                  ctx.DrawArticulationGlyph(100, ctx.StaffPositionToY(a), 9, true);
              }));
}

TEST(Renderers, KeySignatureCancelsFirstThenKeysOneSpacingApart) {
    CScoreDrawContext ctx;
    ctx.zoom = 1.0;
    test::AddStaff(test::AddPage(ctx), 1000, 20);
    ctx.currentStaffRecord = 0;
    const int32_t cancels[] = {0x8004, 0x8007};
    const int32_t keys[] = {0x8008, 0x8005, 0x8009};
    EXPECT_EQ(TextCalls(ctx, [&] { ctx.DrawKeySignature(10000, 0x80, 2, cancels, 3, keys); }),
              TextCalls(ctx, [&] {
                  ctx.fontSet.SetDC(ctx.DC(), 20);
                  ctx.DrawAccidentalGlyph(110, 1040, 0x08, false);
                  ctx.DrawAccidentalGlyph(130, 1010, 0x08, false);
                  ctx.DrawAccidentalGlyph(150, 1000, 0x80, false);
                  ctx.DrawAccidentalGlyph(170, 1030, 0x80, false);
                  ctx.DrawAccidentalGlyph(190, 990, 0x80, false);
              }));
}

TEST(Renderers, ThickCurveThicknessAndSteps) {
    EXPECT_EQ(CScoreDrawContext::SlurThickness(12), 2);
    EXPECT_EQ(CScoreDrawContext::ThickBezierSteps(2), 100);
    EXPECT_EQ(CScoreDrawContext::SlurThickness(36), 6);
    EXPECT_EQ(CScoreDrawContext::ThickBezierSteps(6), 120);

    CScoreDrawContext ctx;
    RecordingDeviceContext dc;
    ctx.BeginDraw(&dc, false);
    // First and last points equal: nothing.
    const Point closed[4] = {{10, 10}, {20, 0}, {30, 0}, {10, 10}};
    ctx.DrawThickBezier(&dc, closed, 3, true);
    EXPECT_TRUE(dc.Calls().empty());
    // A curve of a few hundred units costs a bounded number of lines and ends exactly at its end point.
    const Point arc[4] = {{0, 100}, {100, 40}, {300, 40}, {400, 100}};
    ctx.DrawThickBezier(&dc, arc, 3, false);
    const auto lines = dc.CallsOf("LineTo");
    EXPECT_GT(lines.size(), 10u);
    EXPECT_LT(lines.size(), 400u);
    EXPECT_EQ(lines.back().args[2], 400);
    EXPECT_EQ(lines.back().args[3], 100);
    ctx.EndDraw();
}

TEST(Renderers, TextMarksStandWhereTheRulesSay) {
    CScoreDrawContext ctx;
    ctx.zoom = 1.0;
    test::AddStaff(test::AddPage(ctx), 1000, 20);
    ctx.currentStaffRecord = 0;
    EXPECT_EQ(CScoreDrawContext::EndingText(0x5), " 1. 3.");
    // The count of a multi-measure rest stands half a space above the top line.
    const std::string rest = TextCalls(ctx, [&] { ctx.DrawMultiRest(10000, 12); });
    EXPECT_NE(rest.find("TextOut 100 990"), std::string::npos) << rest;
    EXPECT_NE(rest.find("[31 32]"), std::string::npos) << rest;
    // Measure numbers: nothing for 0.
    EXPECT_TRUE(TextCalls(ctx, [&] { ctx.DrawMeasureNumber(0); }).empty());
    // Jump kind 10 and unknown kinds draw nothing.
    EXPECT_TRUE(TextCalls(ctx, [&] { ctx.DrawJump(100, 0x8800000, 10); }).empty());
    EXPECT_TRUE(TextCalls(ctx, [&] { ctx.DrawJump(100, 0x8800000, 99); }).empty());
}

TEST(Renderers, BeamSegmentsAndDashedLinesDrawOnlyWhatTheyShould) {
    CScoreDrawContext ctx;
    ctx.zoom = 1.0;
    test::AddStaff(test::AddPage(ctx), 1000, 20);
    ctx.currentStaffRecord = 0;
    RecordingDeviceContext dc;
    ctx.BeginDraw(&dc, false);
    ctx.DrawBeamSegment(500, 0, 0, 100, 100, 0x8800800, false, false);
    ctx.DrawBeamSegment(0, 0, 0, 0, 100, 0x8800800, false, false);
    EXPECT_TRUE(dc.CallsOf("Polygon").empty());
    ctx.DrawBeams(3, 0, 0, 0, 500, 0x8800800, false, false, 500);
    EXPECT_EQ(dc.CallsOf("Polygon").size(), 3u);
    // The renderer leaves no clip region behind.
    EXPECT_FALSE(dc.HasClipRegion());
    dc.Clear();
    // Dash 5 along 40 units: dashes at 0, 10, 20, 30, 40.
    ctx.DrawDashedLine(0, 0, 40, 0, 5);
    EXPECT_EQ(dc.CallsOf("LineTo").size(), 5u);
    dc.Clear();
    ctx.DrawDashedLine(0, 40, 0, 0, 5);
    EXPECT_EQ(dc.CallsOf("LineTo").size(), 5u);
    ctx.EndDraw();
}

TEST(Renderers, SelectionFramesShareTheirCommonEdges) {
    CScoreDrawContext ctx;
    RecordingDeviceContext dc;
    ctx.BeginDraw(&dc, false);
    const Rect clip{0, 0, 1000, 1000};
    ctx.DrawSelectionFrame(Rect{10, 10, 110, 110}, 2, 2, nullptr, 0, 0, clip, clip);
    auto pats = dc.CallsOf("PatBlt");
    ASSERT_EQ(pats.size(), 1u);
    EXPECT_EQ(pats[0].args[0], 10);
    dc.Clear();
    // Growing to the right: the left edge stays inverted once, so it is left out of the new region.
    const Rect before{10, 10, 110, 110};
    ctx.DrawSelectionFrame(Rect{10, 10, 150, 110}, 2, 2, &before, 2, 2, clip, clip);
    pats = dc.CallsOf("PatBlt");
    ASSERT_EQ(pats.size(), 1u);
    EXPECT_EQ(pats[0].args[0], 108);
    EXPECT_FALSE(dc.HasClipRegion());
    ctx.EndDraw();
}
