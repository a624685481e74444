// Pages are drawn into grey bitmaps when nothing on them is coloured: the picture of a colour bitmap turned
// grey, to a level, and the device context says when a colour was drawn.
#include "platform/DataPaths.h"
#include "platform/QtDeviceContext.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr ColorRef kBlack = 0x000000;
constexpr ColorRef kGrey = 0x808080;

FontRef MakeFont(const char* face, int height) {
    FontDesc d;
    d.faceName = face;
    d.height = height;
    return Font::Create(d);
}

// Runs `draw` on a white bitmap of `format`; whether the device context saw a colour.
bool DrawOn(QImage::Format format, const std::function<void(QtDeviceContext&)>& draw, QImage* out = nullptr) {
    // The bitmap starts white in either format, so both pictures begin from the same levels and
    // whatever differs comes from drawing.
    Bitmap bitmap(QImage(220, 120, format));
    bitmap.Image().fill(Qt::white);
    bool colour = false;
    {
        // The inner block ends the device context before the picture is copied out. The colour
        // flag has to be read while the context still exists.
        QtDeviceContext dc(bitmap);
        draw(dc);
        colour = dc.DrewColour();
    }
    if (out)
        *out = bitmap.Image();
    return colour;
}

} // namespace

TEST(GreySurface, BlackAndGreyDrawnOnGreyIsTheColourBitmapTurnedGreyToALevel) {
    // The music font comes from a data file, so its face name must be registered before a font is
    // created by that name.
    RegisterGlyphFont("Tavrin11", DataFilePath("fonts/Tavrin11.ttf"));
    const FontRef music = MakeFont("Tavrin11", 64);
    const FontRef text = MakeFont("Liberation Serif", -22);
    ASSERT_TRUE(music && text);
    // One lambda draws both pictures, so they differ in nothing but bitmap format. Every colour in
    // it has equal red, green and blue parts (0x000000, 0x808080, 0x404040, 0x202020), which is
    // why neither run may report a colour.
    auto draw = [&](QtDeviceContext& dc) {
        dc.SelectPen({PenStyle::Solid, 0, kBlack});
        dc.Line(5, 5, 200, 17);
        dc.SelectPen({PenStyle::Solid, 3, kGrey});
        dc.PolyBezier({{10, 100}, {60, 60}, {120, 60}, {200, 100}});
        dc.SelectBrush({false, kBlack});
        dc.Ellipse(Rect(150, 20, 170, 34));
        dc.Polygon({{20, 30}, {60, 40}, {30, 70}});
        dc.FillSolidRect(Rect(80, 30, 90, 90), 0x404040);
        dc.SetBkMode(BkMode::Transparent);
        dc.SetTextAlign(kAlignLeft | kAlignBaseline);
        dc.SelectFont(music);
        dc.TextOut(100, 80, "\x4D\x26");
        dc.SelectFont(text);
        dc.SetTextColor(0x202020);
        dc.TextOut(20, 110, "Allegro ma non troppo");
    };
    QImage grey, colour;
    EXPECT_FALSE(DrawOn(QImage::Format_Grayscale8, draw, &grey));
    EXPECT_FALSE(DrawOn(QImage::Format_RGB32, draw, &colour));
    // The colour picture is turned grey only after drawing, while the other was blended in grey
    // from the start. The loop below compares the two routes pixel by pixel.
    colour = colour.convertToFormat(QImage::Format_Grayscale8);
    int edges = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            // Blending in grey may round a mixed pixel one level the other way.
            const int v = qGray(grey.pixel(x, y));
            // The assertion ends the test at the first pixel that is off by more than one level,
            // and names its position.
            ASSERT_LE(std::abs(v - qGray(colour.pixel(x, y))), 1) << x << "," << y;
            edges += v > 0 && v < 255;
        }
    // Two blank pictures would agree at every pixel; this count keeps them from passing.
    EXPECT_GT(edges, 50) << "antialiased edges were compared";
}

TEST(GreySurface, AColourOrAnExclusiveOrIsNoticed) {
    const FontRef text = MakeFont("Liberation Serif", -22);
    // The bitmap has to outlive the case list, since the last case captures it by reference.
    Bitmap redFilled(QImage(4, 4, QImage::Format_RGB32));
    redFilled.Image().fill(Qt::red);
    const std::vector<std::pair<const char*, std::function<void(QtDeviceContext&)>>> cases = {
        {"red pen",
         [](QtDeviceContext& dc) {
             // Red is the low byte of a colour value, so 0x0000FF is red and 0xFF0000 in the next
             // case is blue.
             dc.SelectPen({PenStyle::Solid, 0, 0x0000FF});
             dc.Line(0, 0, 10, 10);
         }},
        {"blue brush",
         [](QtDeviceContext& dc) {
             // With no outline drawn, the brush alone can account for the colour that is noticed.
             dc.SelectPen({PenStyle::Null, 0, 0});
             dc.SelectBrush({false, 0xFF0000});
             dc.Rectangle(Rect(0, 0, 10, 10));
         }},
        {"green fill", [](QtDeviceContext& dc) { dc.FillSolidRect(Rect(0, 0, 10, 10), 0x00FF00); }},
        {"coloured text",
         [&](QtDeviceContext& dc) {
             dc.SelectFont(text);
             dc.SetTextColor(0x0000C0);
             dc.TextOut(5, 5, "p");
         }},
        {"exclusive-or",
         [](QtDeviceContext& dc) {
             // The pen is black, so only the raster operation can raise the flag: exclusive-or
             // counts as colour whatever the pen.
             dc.SetRop2(RasterOp::XorPen);
             dc.SelectPen({PenStyle::Solid, 0, kBlack});
             dc.Line(0, 0, 10, 10);
         }},
        {"colour bitmap", [&](QtDeviceContext& dc) { dc.BitBlt(0, 0, 4, 4, redFilled, 0, 0); }},
    };
    for (const auto& [name, draw] : cases)
        EXPECT_TRUE(DrawOn(QImage::Format_Grayscale8, draw)) << name;
    // A null pen's colour and an unused brush draw nothing.
    EXPECT_FALSE(DrawOn(QImage::Format_Grayscale8, [](QtDeviceContext& dc) {
        // The reverse of the blue brush case: both tools carry a strong colour, but neither puts a
        // pixel down, so selecting a colour is not enough to raise the flag.
        dc.SelectPen({PenStyle::Null, 0, 0x0000FF});
        dc.SelectBrush({true, 0x00FF00});
        dc.Rectangle(Rect(0, 0, 10, 10));
    }));
}
