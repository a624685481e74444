// What the drawing context draws of pages and lines: the paper's shadow, page numbers, brackets and
// braces, and a laid-out page's number and title by the document's preferences.
#include "platform/RecordingDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/ScoreDrawContext.h"
#include "score/ETextStyleMgr.h"
#include "score/PageLayout.h"
#include "tests/render/StaffFixture.h"

#include <gtest/gtest.h>

namespace {

// All three channels are equal, so the byte order of the colour doesn't matter. It picks the
// shadow out of the other solid fills.
constexpr platform::ColorRef kShadow = 0x888888;

class PageDrawing : public ::testing::Test {
protected:
    // Brackets and braces are written as music font glyphs. A failed assertion here keeps the test
    // body from running.
    void SetUp() override { ASSERT_TRUE(render::EnsureMusicFontLoaded()); }
    // One 8.5 x 11 inch page at the origin with one-inch margins.
    void PlacePage(double zoom) {
        ctx.zoom = zoom;
        ctx.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
        ctx.PlacePage(page(), kWidth, kHeight, kInch, kInch, kInch, kInch, 0, 0, false);
    }
    // The page is no more than the address of pageKey, with no CPageLayout behind it. It may go to
    // calls that use the pointer as a key, but not to code that reads through it.
    const CPageLayout* page() const { return reinterpret_cast<const CPageLayout*>(&pageKey); }

    // Page units, 9144 to the inch: 8.5 x 9144 = 77724 and 11 x 9144 = 100584. At zoom 100 there
    // are 100 of them to a device unit.
    static constexpr int32_t kInch = 9144;
    static constexpr int32_t kWidth = 77724;
    static constexpr int32_t kHeight = 100584;
    char pageKey = 0;
    // Declared before ctx, which is built with its address and must be destroyed first.
    CETextStyleMgr styles;
    CScoreDrawContext ctx{&styles};
    platform::RecordingDeviceContext dc;
};

TEST_F(PageDrawing, TheShadowIsOneUnitWiderThanThePageShadowAtTheZoom) {
    PlacePage(10.0);
    ctx.BeginDraw(&dc, false);
    ctx.DrawPageFrame(page(), false);
    ctx.EndDraw();
    // At zoom 10 the page is 7772 x 10058 and the shadow 1 + 45 = 46 wide.
    const auto paper = dc.CallsOf("Rectangle");
    ASSERT_EQ(paper.size(), 1u);
    EXPECT_EQ(paper[0].args, (std::vector<int>{0, 0, 7772, 10058}));
    std::vector<std::vector<int>> shadows;
    for (const auto& c : dc.CallsOf("FillSolidRect"))
        if (c.color == kShadow)
            shadows.push_back(c.args);
    // The strip below the page comes first, then the one on its right. Each starts 46 in from the
    // page's corner and ends 46 beyond the paper, at 7772 + 46 = 7818 and 10058 + 46 = 10104, so
    // they share the lower right corner.
    ASSERT_EQ(shadows.size(), 2u);
    EXPECT_EQ(shadows[0], (std::vector<int>{46, 10058, 7818, 10104}));
    EXPECT_EQ(shadows[1], (std::vector<int>{7772, 46, 7818, 10104}));
}

TEST_F(PageDrawing, PageNumbersStandLeftRightOrCentredBetweenTheMargins) {
    PlacePage(1.0);
    struct Case {
        int alignment;
        unsigned align;
        int x;
    };
    // Margins at 91 and 91 + 594 = 685 device units.
    for (const Case& c : {Case{-1, platform::kAlignLeft, 91}, Case{1, platform::kAlignRight, 685},
                          Case{0, platform::kAlignCenter, 388}}) {
        dc.Clear();
        ctx.BeginDraw(&dc, false);
        // The second argument asks for the top of the page, so the right-aligned case also covers
        // the top and the other two the bottom, at (100584 - 9144) / 100 = 914.
        ctx.DrawPageNumber(page(), c.alignment == 1, kInch, kInch, kInch, c.alignment, 3);
        ctx.EndDraw();
        const auto texts = dc.CallsOf("TextOut");
        ASSERT_EQ(texts.size(), 1u) << c.alignment;
        EXPECT_EQ(texts[0].text, "3");
        EXPECT_EQ(texts[0].args[0], c.x) << c.alignment;
        // The mask drops the vertical alignment bits, which this test leaves open.
        EXPECT_EQ(texts[0].align & platform::kAlignHorizontalMask, c.align) << c.alignment;
        // At the top: the top margin's line; at the bottom: the bottom margin's.
        EXPECT_EQ(texts[0].args[1], c.alignment == 1 ? 91 : 914) << c.alignment;
    }
}

TEST_F(PageDrawing, ABraceBesideABracketStandsFourBarUnitsFurtherLeft) {
    ctx.zoom = 100.0;
    test::AddPage(ctx);
    test::AddStaff(ctx, 100, 10);
    // Read before the next AddStaff, which makes its own staff the current one.
    const CBlockStaffRow* upper = ctx.GetCurrentStaff();
    test::AddStaff(ctx, 200, 10);
    const CBlockStaffRow* lower = ctx.GetCurrentStaff();
    // Returns the x of the brace glyph. An ASSERT can't be used in a lambda that returns a value,
    // so a missing glyph is reported by the EXPECT and gives 0 instead of an index past the end.
    auto braceX = [&](bool beside) {
        dc.Clear();
        ctx.BeginDraw(&dc, false);
        ctx.DrawBraceBetween(upper, lower, beside);
        ctx.EndDraw();
        const auto texts = dc.CallsOf("TextOut");
        EXPECT_EQ(texts.size(), 1u);
        return texts.empty() ? 0 : texts[0].args[0];
    };
    // The bar unit at zoom 100 is 274.
    EXPECT_EQ(braceX(false) - braceX(true), 4 * 274);
}

TEST_F(PageDrawing, ASystemBracketIsABarWithItsHooks) {
    ctx.zoom = 1.0;
    ctx.BeginDraw(&dc, false);
    ctx.DrawSystemBracket(100, 50, 150);
    ctx.EndDraw();
    // b = max(1, trunc(2.74)) = 2: the bar from x - 6 to x - 4.
    const auto bars = dc.CallsOf("FillSolidRect");
    ASSERT_EQ(bars.size(), 1u);
    // The bar is one b wide, from 100 - 3 x 2 = 94 to 100 - 2 x 2 = 96. The hooks start at its
    // left edge, one at each end.
    EXPECT_EQ(bars[0].args, (std::vector<int>{94, 50, 96, 150}));
    const auto hooks = dc.CallsOf("TextOut");
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].args, (std::vector<int>{94, 50}));
    EXPECT_EQ(hooks[1].args, (std::vector<int>{94, 150}));
}

TEST_F(PageDrawing, ATitleNeedsItsTextStyle) {
    PlacePage(10.0);
    CETextStyleMgr few;
    // Two styles are too few for the title's, so DrawTitle throws, while the page number can still
    // be drawn with the same manager.
    few.SetSize(2);
    CScoreDrawContext poor(&few);
    poor.zoom = 10.0;
    // The page arrangement belongs to each context, so the page placed in the fixture's ctx has to
    // be placed again here.
    poor.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    poor.PlacePage(page(), kWidth, kHeight, kInch, kInch, kInch, kInch, 0, 0, false);
    poor.BeginDraw(&dc, false);
    EXPECT_THROW(poor.DrawTitle(4572, "Title"), std::invalid_argument);
    EXPECT_NO_THROW(poor.DrawPageNumber(page(), true, kInch, kInch, kInch, 0, 1));
    poor.EndDraw();
}

} // namespace
