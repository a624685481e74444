/*
 * Checks the drawing layer by painting into small in-memory bitmaps and reading single pixels
 * back, so expectations are exact device coordinates rather than stored reference pictures.
 * Painting goes through a context in an inner scope, which ends that context before the bitmap is
 * inspected. Layout numbers come from the selected font's integer metrics and are compared with
 * where the ink really lands. A second kind of context logs calls instead of painting, and its
 * tests read the log and the metrics. The music font is loaded from the data folder, so tests that
 * use it depend on that folder being found.
 */
#include "platform/DataPaths.h"
#include "platform/QtDeviceContext.h"
#include "platform/RecordingDeviceContext.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr ColorRef kBlack = 0x000000;
constexpr ColorRef kWhite = 0xFFFFFF;

// The mask drops the alpha byte that QImage::pixel returns on top. Only pure black counts, so an
// antialiased grey pixel reads as not black.
bool IsBlack(const Bitmap& b, int x, int y) {
    return (b.Image().pixel(x, y) & 0xFFFFFF) == 0;
}

// Registers the face on every call before creating the font, so each test can run alone or in any
// order. A positive height asks for a cell height, a negative one for an em height.
FontRef MusicFont(int height) {
    RegisterGlyphFont("Tavrin11", DataFilePath("fonts/Tavrin11.ttf"));
    FontDesc d;
    d.faceName = "Tavrin11";
    d.height = height;
    return Font::Create(d);
}

} // namespace

TEST(QtDeviceContext, LinesLeaveOutTheirEndPixelAndRectanglesTheirRightAndBottomEdges) {
    Bitmap bmp(40, 40, kWhite);
    {
        QtDeviceContext dc(bmp);
        dc.SelectPen({PenStyle::Solid, 0, kBlack});
        dc.Line(2, 5, 12, 5);
        dc.Line(20, 2, 20, 8);
        dc.SelectBrush({false, kBlack});
        // The black pen and brush together cover x 5..14 and y 20..29, which is why column 15 and
        // row 30 must stay white.
        dc.Rectangle(Rect(5, 20, 15, 30));
    }
    EXPECT_TRUE(IsBlack(bmp, 2, 5));
    EXPECT_TRUE(IsBlack(bmp, 11, 5));
    EXPECT_FALSE(IsBlack(bmp, 12, 5));
    EXPECT_TRUE(IsBlack(bmp, 20, 7));
    EXPECT_FALSE(IsBlack(bmp, 20, 8));
    EXPECT_TRUE(IsBlack(bmp, 5, 20));
    EXPECT_TRUE(IsBlack(bmp, 14, 29));
    EXPECT_FALSE(IsBlack(bmp, 15, 25));
    EXPECT_FALSE(IsBlack(bmp, 10, 30));
}

TEST(QtDeviceContext, WideDashedPensDrawSolidAndThinOnesDash) {
    Bitmap bmp(100, 20, kWhite);
    {
        QtDeviceContext dc(bmp);
        dc.SelectPen({PenStyle::Dash, 3, kBlack});
        dc.Line(0, 5, 100, 5);
        dc.SelectPen({PenStyle::Dash, 0, kBlack});
        dc.Line(0, 15, 100, 15);
    }
    // Counts black pixels over the 90 columns 5..94, away from the line ends. The wide pen must
    // fill all 90; the thin one must have both ink and gaps, without fixing the exact dash
    // pattern.
    int solid = 0, dashed = 0;
    for (int x = 5; x < 95; ++x) {
        solid += IsBlack(bmp, x, 5);
        dashed += IsBlack(bmp, x, 15);
    }
    EXPECT_EQ(solid, 90);
    EXPECT_GT(dashed, 20);
    EXPECT_LT(dashed, 90);
}

TEST(QtDeviceContext, XorTwiceRestoresAndClipIsInDeviceCoordinates) {
    Bitmap bmp(50, 50, kWhite);
    QImage before = bmp.Image().copy();
    {
        QtDeviceContext dc(bmp);
        // Xor is its own inverse: white 0xFFFFFF becomes 0x7F7F7F after the first rectangle and
        // 0xFFFFFF again after the second. Pen and brush take part alike, so outline and interior
        // both have to come back.
        dc.SetRop2(RasterOp::XorPen);
        dc.SelectPen({PenStyle::Solid, 0, 0x808080});
        dc.SelectBrush({false, 0x808080});
        dc.Rectangle(Rect(3, 3, 30, 30));
        dc.Rectangle(Rect(3, 3, 30, 30));
    }
    EXPECT_EQ(bmp.Image(), before);
    {
        QtDeviceContext dc(bmp);
        dc.SetViewportOrg({10, 10});
        Region clip(Rect(0, 0, 20, 20));
        dc.SelectClipRegion(&clip);
        // The clip box is reported in logical coordinates: device 0..20 less the origin 10 gives
        // -10..10.
        EXPECT_EQ(dc.GetClipBox(), Rect(-10, -10, 10, 10));
        dc.FillSolidRect(Rect(0, 0, 30, 30), kBlack); // device 10..40, clipped to 10..20
    }
    EXPECT_TRUE(IsBlack(bmp, 10, 10));
    EXPECT_TRUE(IsBlack(bmp, 19, 19));
    EXPECT_FALSE(IsBlack(bmp, 20, 19));
    EXPECT_FALSE(IsBlack(bmp, 9, 10));
}

TEST(DeviceContext, TextAlignmentUsesIntegerAdvancesAscentAndDescent) {
    FontRef font = MusicFont(128); // cell height 128: em 80
    ASSERT_TRUE(font);
    EXPECT_EQ(font->Ascent() + font->Descent(), 128);
    RecordingDeviceContext dc;
    dc.SelectFont(font);
    const std::string text = "\x4D\x4D"; // two filled noteheads
    int w = font->TextWidth(text);
    EXPECT_EQ(w, 2 * font->CharWidth(0x4D));
    EXPECT_GT(w, 0);
    GlyphMetrics gm;
    ASSERT_TRUE(dc.GetGlyphMetrics(0x4D, gm));
    EXPECT_EQ(gm.cellIncX, font->CharWidth(0x4D));
    EXPECT_FALSE(dc.GetGlyphMetrics(0x01, gm));

    // The notehead rests on the baseline: drawn baseline-right at (100, 50) its ink ends at x 99.
    Bitmap bmp(200, 100, kWhite);
    {
        QtDeviceContext qdc(bmp);
        qdc.SelectFont(font);
        qdc.SetBkMode(BkMode::Transparent);
        qdc.SetTextAlign(kAlignRight | kAlignBaseline);
        qdc.TextOut(100, 50, "\x4D");
    }
    // Both start at -1, so a blank bitmap fails the check on the right edge; the check on the
    // bottom alone would pass without ink.
    int right = -1, bottom = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (qGray(bmp.Image().pixel(x, y)) < 128) {
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    EXPECT_NEAR(right, 99, 1);
    EXPECT_LE(bottom, 50);
}

TEST(QtDeviceContext, TextIsLaidOutOnTheIntegerAdvancesOfItsCharacters) {
    // Fractional advances would drift from the summed character widths that carets and selections use.
    for (int height : {-11, -13, -21}) {
        FontDesc d;
        d.faceName = "Arial";
        d.height = height;
        FontRef font = Font::Create(d);
        ASSERT_TRUE(font);
        // Thirty equal letters magnify a rounding error: 0.3 pixel lost on each would move the end
        // by 9 pixels. The bar closes the string with a mark whose place is easy to find.
        const std::string text = std::string(30, 'e') + "|";
        int sum = 0;
        for (unsigned char c : text)
            sum += font->CharWidth(c);
        EXPECT_EQ(font->TextWidth(text), sum) << height;

        // Right-aligned at x 400, the bar ends where the summed widths put it.
        Bitmap bmp(500, 60, kWhite);
        {
            QtDeviceContext dc(bmp);
            dc.SelectFont(font);
            dc.SetBkMode(BkMode::Transparent);
            dc.SetTextAlign(kAlignRight | kAlignBaseline);
            dc.TextOut(400, 40, text);
        }
        int left = 500, right = -1;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 500; ++x)
                if (qGray(bmp.Image().pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // The bar is the last character, so its cell runs from here up to x 400, and the rightmost
        // ink must fall inside it.
        const int barLeft = 400 - font->CharWidth('|');
        EXPECT_GE(right, barLeft) << height;
        EXPECT_LT(right, 400) << height;
        EXPECT_NEAR(left, 400 - sum, 2) << height;
    }
}

TEST(QtDeviceContext, PolygonsFillByTheAlternateRuleAndClipRegionsCombine) {
    // A pentagram: its centre is inside twice, so the alternate rule leaves it empty.
    Bitmap star(100, 100, kWhite);
    {
        QtDeviceContext dc(star);
        // Without a pen only the fill paints, so an outline cannot blacken the sampled points.
        dc.SelectPen({PenStyle::Null, 0, kBlack});
        dc.SelectBrush({false, kBlack});
        dc.Polygon({{50, 5}, {79, 95}, {3, 39}, {97, 39}, {21, 95}});
    }
    EXPECT_FALSE(IsBlack(star, 50, 55));
    EXPECT_TRUE(IsBlack(star, 50, 20));
    EXPECT_TRUE(IsBlack(star, 20, 42));

    // Two overlapping squares combined by union, exclusive-or and intersection.
    const Region a(Rect(0, 0, 20, 20)), b(Rect(10, 10, 30, 30));
    // The three flags are the expected ink at (5, 5), in the first square only, at (15, 15), in
    // both, and at (25, 25), in the second only.
    struct Case {
        RegionOp op;
        bool inA, inBoth, inB;
    };
    for (const Case& c : {Case{RegionOp::Or, true, true, true}, Case{RegionOp::Xor, true, false, true},
                          Case{RegionOp::And, false, true, false}}) {
        Bitmap bmp(40, 40, kWhite);
        {
            QtDeviceContext dc(bmp);
            // The first square has to be selected before the second is combined with it, as it is
            // the left operand of the operation.
            dc.SelectClipRegion(&a);
            dc.CombineClipRegion(b, c.op);
            dc.SetViewportOrg({5, 5}); // clipping stays in device coordinates
            // With the origin at 5 this covers device 0..40, the whole bitmap, so the clip region
            // alone decides what turns black.
            dc.FillSolidRect(Rect(-5, -5, 35, 35), kBlack);
        }
        EXPECT_EQ(IsBlack(bmp, 5, 5), c.inA) << static_cast<int>(c.op);
        EXPECT_EQ(IsBlack(bmp, 15, 15), c.inBoth) << static_cast<int>(c.op);
        EXPECT_EQ(IsBlack(bmp, 25, 25), c.inB) << static_cast<int>(c.op);
        EXPECT_FALSE(IsBlack(bmp, 35, 35));
    }
}

TEST(QtDeviceContext, OffScreenBitmapsCopyToTheViewport) {
    Bitmap off(10, 10, kWhite);
    {
        QtDeviceContext dc(off);
        dc.FillSolidRect(Rect(2, 2, 4, 4), kBlack);
    }
    Bitmap screen(40, 40, kWhite);
    {
        QtDeviceContext dc(screen);
        dc.SetViewportOrg({20, 10});
        dc.BitBlt(1, 1, 5, 5, off, 1, 1); // source 1..5 lands at device 21..25
    }
    // The black source pixels are 2 and 3 on both axes; source (2, 2) lands at 20 + 2, 10 + 2. The
    // white source pixels (1, 1) and (4, 4) give the two negative checks.
    EXPECT_TRUE(IsBlack(screen, 22, 12));
    EXPECT_TRUE(IsBlack(screen, 23, 13));
    EXPECT_FALSE(IsBlack(screen, 24, 14));
    EXPECT_FALSE(IsBlack(screen, 21, 11));
}

TEST(DeviceContext, NegativeHeightsAreEmHeightsAndTopAndBottomUseTheCell) {
    // The music font's em is 1000 units and its cell 1600: em 40 means a cell of 64.
    FontRef em = MusicFont(-40), cell = MusicFont(64);
    ASSERT_TRUE(em && cell);
    EXPECT_EQ(em->Height(), 64);
    EXPECT_EQ(em->Ascent(), cell->Ascent());
    EXPECT_EQ(em->CharWidth(0x4D), cell->CharWidth(0x4D));

    FontDesc arial;
    arial.faceName = "Arial";
    arial.height = -30;
    FontRef text = Font::Create(arial);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->QtFont().pixelSize(), 30);
    EXPECT_GT(text->Height(), 30); // the cell is taller than the em
    // Feeding the measured cell height back as a positive height must give the same font size,
    // within one pixel of rounding.
    arial.height = text->Height();
    EXPECT_NEAR(Font::Create(arial)->Height(), text->Height(), 1);

    // Top puts the cell's top at y, bottom its bottom, baseline the baseline; centre and right use the
    // integer width.
    RecordingDeviceContext dc;
    dc.SelectFont(cell);
    const int w = cell->TextWidth("\x4D");
    struct Case {
        unsigned align;
        int x, y;
    };
    // Each case pairs an alignment at (100, 50) with the left-baseline point that should draw the
    // same picture. Top alignment, for example, puts the baseline one ascent below y 50.
    for (const Case& c : {Case{kAlignLeft | kAlignTop, 100, 50 + cell->Ascent()},
                          Case{kAlignCenter | kAlignBottom, 100 - w / 2, 50 - cell->Descent()},
                          Case{kAlignRight | kAlignBaseline, 100 - w, 50}}) {
        Bitmap bmp(200, 200, kWhite);
        Bitmap ref(200, 200, kWhite);
        {
            QtDeviceContext a(bmp), b(ref);
            for (QtDeviceContext* q : {&a, &b}) {
                q->SelectFont(cell);
                q->SetBkMode(BkMode::Transparent);
            }
            a.SetTextAlign(c.align);
            a.TextOut(100, 50, "\x4D");
            b.SetTextAlign(kAlignLeft | kAlignBaseline);
            b.TextOut(c.x, c.y, "\x4D");
        }
        // Two blank bitmaps would compare equal, so the reference must first be shown to hold ink.
        EXPECT_NE(ref.Image(), Bitmap(200, 200, kWhite).Image());
        EXPECT_EQ(bmp.Image(), ref.Image()) << c.align;
    }
}

TEST(RecordingDeviceContext, LogsCallsWithTheirIntegersAndTheTextState) {
    RecordingDeviceContext dc;
    dc.SelectFont(MusicFont(64));
    dc.SetTextAlign(kAlignCenter | kAlignBaseline);
    dc.SetTextColor(0x0000CC);
    dc.TextOut(10, 20, "\x42");
    dc.Line(1, 2, 3, 4);
    dc.Rectangle(Rect(1, 2, 3, 4));
    auto text = dc.CallsOf("TextOut");
    ASSERT_EQ(text.size(), 1u);
    // The entry carries the text state in force at the call: combined alignment flags in decimal,
    // face and height, colour, then the string's bytes in hex.
    EXPECT_EQ(text[0].ToString(), "TextOut 10 20 align=30 Tavrin11/64 #0000CC [42]");
    // A line is logged under LineTo with both its end points, and it leaves the current position
    // at the second one.
    EXPECT_EQ(dc.CallsOf("LineTo")[0].args, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(dc.GetCurrentPosition(), (Point{3, 4}));
    EXPECT_EQ(dc.CallsOf("Rectangle")[0].args, (std::vector<int>{1, 2, 3, 4}));
}

TEST(DataPaths, TheBuildTreeDataFolderHoldsTheMusicFont) {
    EXPECT_FALSE(DataFolder().empty());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(DataFilePath("fonts/Tavrin11.ttf"))));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(DataFilePath("fonts/OFL.txt"))));
}
