/*
 * Draws, measures and hit-tests multi-line text blocks on a recording device, so that the tests
 * can read back the calls with their coordinates. The fonts come from a table of four styles, and
 * the block scales the chosen style's height by the zoom. A negative scaled height means lines
 * that run down the page, each as tall as its magnitude; line positions, hit tests and the caret
 * all follow from it.
 */
#include "render/TextBlock.h"
#include "platform/RecordingDeviceContext.h"
#include "render/FontLimits.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;

namespace {

class Styles : public ITextStyleFonts {
public:
    int StyleCount() const override { return 4; }
    FontDesc StyleFont(int index) const override {
        FontDesc d;
        d.faceName = "Arial";
        // Styles 2 and 3 carry the extreme heights a damaged score file can hold.
        const int32_t heights[] = {-16, -20, INT32_MIN, INT32_MAX};
        d.height = heights[index];
        return d;
    }
};

} // namespace

TEST(TextBlock, HeightLinesAndStyleIndex) {
    RecordingDeviceContext dc;
    Styles styles;
    std::vector<std::string> lines = {"abc", "de", "f"};
    CTextBlock zoomed(&dc, &lines, 0, &styles, 100, false);
    // -16 x 127 x 100 x 0.0075 is -1524.
    EXPECT_EQ(zoomed.FontHeight(), -1524);

    // Font height -20 after scaling: trunc(-20 x 127 x z x 0.0075) = -20 for z = 20 / 19.05.
    CTextBlock block(&dc, &lines, 1, &styles, 20 / 19.05 + 1e-9, true);
    // The added 1e-9 puts the product just past -20; a rounding error the other way would truncate
    // to -19.
    ASSERT_EQ(block.FontHeight(), -20);
    FontDesc other;
    other.faceName = "Arial";
    other.height = 10;
    // With another font selected, the 60 below (3 lines x 20) has to come from the block's own
    // font.
    FontRef before = Font::Create(other);
    dc.SelectFont(before);
    EXPECT_EQ(block.GetHeight(), 60);
    block.Draw(50, 100);
    auto t = dc.CallsOf("TextOut");
    ASSERT_EQ(t.size(), 3u);
    // The text is bottom-aligned, so each y is the lower edge of its line: 100 + 20, then 20 more
    // per line.
    EXPECT_EQ(t[0].args, (std::vector<int>{50, 120}));
    EXPECT_EQ(t[1].args, (std::vector<int>{50, 140}));
    EXPECT_EQ(t[2].args, (std::vector<int>{50, 160}));
    EXPECT_EQ(t[0].align, static_cast<unsigned>(kAlignBottom | kAlignCenter));
    // The block's font was put back.
    EXPECT_EQ(dc.GetFont(), before);

    // StyleFont indexes its array unchecked, so the constructor has to refuse an index outside
    // 0..3.
    EXPECT_THROW(CTextBlock(&dc, &lines, 4, &styles, 100, false), std::invalid_argument);
    EXPECT_THROW(CTextBlock(&dc, &lines, -1, &styles, 100, false), std::invalid_argument);
}

TEST(TextBlock, HitTestWidthsCaretAndSelection) {
    RecordingDeviceContext dc;
    Styles styles;
    std::vector<std::string> lines = {"abcd", "xy"};
    CTextBlock block(&dc, &lines, 1, &styles, 100, false);
    const int wa = block.GetTextWidth(0, 1);
    ASSERT_GT(wa, 0);
    // A count past the end measures the whole line.
    EXPECT_EQ(block.GetLineWidth(0), block.GetTextWidth(0, 99));
    // Column -1 is left of the first character; 4, the line's length, is past the last.
    EXPECT_EQ(block.HitTest(0, 0).column, -1);
    EXPECT_EQ(block.HitTest(1, 0).column, 0);
    EXPECT_EQ(block.HitTest(wa, 0).column, 0); // a boundary belongs to the left character
    EXPECT_EQ(block.HitTest(wa + 1, 0).column, 1);
    EXPECT_EQ(block.HitTest(100000, 0).column, 4);
    const int h = block.FontHeight();
    // h is -1905, so y = 1906 falls just inside the second line.
    EXPECT_EQ(block.HitTest(5, -h + 1).line, 1);
    // A line past the end reads the last line.
    EXPECT_EQ(block.GetLineWidth(7), block.GetLineWidth(1));
    EXPECT_EQ(block.GetMaxLineWidth(), block.GetLineWidth(0));
    EXPECT_GT(block.MeasureMaxLineWidth(), 0);

    dc.Clear();
    block.DrawCaret(10, 100, 0, 1);
    auto l = dc.CallsOf("LineTo");
    ASSERT_EQ(l.size(), 2u);
    // With h = -1905 the stroke starts at 100 + 190 + 1905 = 2195, below the line, and runs up
    // 2286 units to -91, above it.
    const int cx = 10 + wa - 1, top = 100 + h / -10 - h;
    EXPECT_EQ(l[0].args, (std::vector<int>{cx, top, cx, top + h + h / 5}));
    EXPECT_EQ(l[1].args[0], cx + 1);
    EXPECT_EQ(dc.GetRop2(), RasterOp::CopyPen);

    dc.Clear();
    block.DrawSelection(&dc, 10, 100, 1, 0, 1, 1);
    EXPECT_EQ(dc.CallsOf("Rectangle").size(), 2u);
}

TEST(TextBlock, EmptyTextHasNoHeightAndNoWidth) {
    RecordingDeviceContext dc;
    Styles styles;
    std::vector<std::string> none;
    CTextBlock block(&dc, &none, 0, &styles, 100, false);
    EXPECT_EQ(block.GetHeight(), 0);
    EXPECT_EQ(block.GetMaxLineWidth(), 0);
    EXPECT_EQ(block.HitTest(50, 0).column, 0);
    block.Draw(0, 0);
    EXPECT_TRUE(dc.CallsOf("TextOut").empty());
}

TEST(TextBlock, ExtremeStyleHeightsStayUsable) {
    RecordingDeviceContext dc;
    Styles styles;
    std::vector<std::string> lines(5000, "abc");
    for (int style : {2, 3}) {
        for (double zoom : {100.0, 1e300}) {
            CTextBlock block(&dc, &lines, style, &styles, zoom, false);
            const int h = block.FontHeight();
            EXPECT_NE(h, 0);
            // The cap keeps the sign, so style 3 stays positive and its lines stack upwards.
            EXPECT_EQ(h < 0, style == 2);
            if (zoom > 100.0) {
                EXPECT_EQ(std::abs(h), render::kMaxFontHeight);
            }
            // Heights, line positions, hit tests and the caret keep their signs instead of wrapping.
            EXPECT_EQ(block.GetHeight() > 0, h < 0);
            dc.Clear();
            block.Draw(0, 0);
            auto t = dc.CallsOf("TextOut");
            ASSERT_EQ(t.size(), lines.size());
            EXPECT_EQ(t.back().args[1] > 0, h < 0);
            // The line is -(y / h), not clamped: a negative h gives a negative line here.
            EXPECT_EQ(block.HitTest(1, INT32_MIN).line, -(INT32_MIN / h));
            block.DrawCaret(0, 0, 4999, 3);
            block.DrawSelection(&dc, 0, 0, 0, 0, 3, 4999);
            EXPECT_GE(block.GetMaxLineWidth(), 0);
        }
    }
}
