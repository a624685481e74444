// Rotation by quarter turns and any angle, the shear rotation, and skew detection on synthetic staves.
#include "images/Rotation.h"
#include "images/ImageOps.h"
#include "tests/images/ImageTestUtil.h"
#include "tests/images/SyntheticPage.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace images;
using namespace bvtest;

namespace {

// Draws a lopsided picture, so that a wrong turn or a mirror image shows, and gives it different
// resolutions across and down, so that a swap of the two shows as well.
ImagePtr Pattern(int kind, int height, int width) {
    ImagePtr image = MakeImage(height, width, kind);
    ClearImage(image.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The corner is set by hand because the formula alone can miss it: at width 24, 23 * 5
            // % 7 is 3, which is off. In the 11 by 5 grey picture the ink runs up to 17 * 14 =
            // 238, so it fits a byte and never equals the 200 around it.
            const bool on = (x * 5 + y * 11) % 7 < 2 || (x == width - 1 && y == 0);
            if (kind == kKindBilevel)
                PutBit(image.get(), x, y, on);
            else
                GetImageRow(image.get(), y)[x] = static_cast<uint8_t>(on ? 17 * (x + y) : 200);
        }
    SetImageResolutionX(image.get(), 200);
    SetImageResolutionY(image.get(), 300);
    return image;
}

std::string Pixels(const TPageImage* image) {
    if (GetImageKind(image) == kKindBilevel)
        return BitsOf(image);
    std::string out;
    for (int y = 0; y < GetImageHeight(image); ++y)
        out.append(reinterpret_cast<const char*>(GetImageRow(image, y)), GetImageWidth(image)) += '\n';
    return out;
}

// Turns into a new image and leaves the source alone, so calls can be nested. When the kind is
// refused the result is still a valid object, but without a pixel block.
ImagePtr Rotated(const TPageImage* source, double angle, int* rc = nullptr) {
    ImagePtr out(NewImage());
    const int result = Rotate(out.get(), source, angle);
    if (rc)
        *rc = result;
    return out;
}

// A page of staves in normalised polarity (ink clear), as skew detection expects.
TPageImage* StaffPage(StaffPageSpec layout) {
    TPageImage* page = MakeStaffPage(layout);
    Invert(page);
    return page;
}

} // namespace

TEST(Rotation, QuarterAndHalfTurnsAgreeWithEachOther) {
    for (int kind : {kKindBilevel, kKindGrey}) {
        SCOPED_TRACE(kind);
        ImagePtr source = Pattern(kind, 5, 11);
        const std::string original = Pixels(source.get());
        EXPECT_EQ(Pixels(Rotated(source.get(), 270).get()), Pixels(Rotated(source.get(), -90).get()));
        EXPECT_EQ(Pixels(Rotated(source.get(), -180).get()), Pixels(Rotated(source.get(), 180).get()));
        EXPECT_EQ(Pixels(Rotated(source.get(), 360).get()), original);
        EXPECT_EQ(Pixels(Rotated(source.get(), 0).get()), original);
        EXPECT_EQ(Pixels(Rotated(Rotated(source.get(), 90).get(), -90).get()), original);
        EXPECT_EQ(Pixels(Rotated(Rotated(source.get(), 180).get(), 180).get()), original);
        EXPECT_EQ(Pixels(Rotated(Rotated(source.get(), 90).get(), 90).get()),
                  Pixels(Rotated(source.get(), 180).get()));

        // Counter-clockwise: the top-right pixel becomes the top-left one.
        ImagePtr quarter = Rotated(source.get(), 90);
        EXPECT_EQ(GetImageWidth(quarter.get()), 5);
        EXPECT_EQ(GetImageHeight(quarter.get()), 11);
        if (kind == kKindBilevel) {
            // Pixel (10, 0) of the source is set, as 50 % 7 is 1. A clockwise turn would bring (0,
            // 4) here instead, which is clear, as 44 % 7 is 2, so this check settles the
            // direction.
            EXPECT_EQ(Bit(quarter.get(), 0, 0), 1);
        }
        EXPECT_EQ(GetImageResolutionX(quarter.get()), 200); // Rotate keeps the directions' dpi
    }
    // The half turn of byte-aligned rows goes through the bit-reversal table; check it against a slow turn.
    ImagePtr aligned = Pattern(kKindBilevel, 3, 24);
    ImagePtr half = Rotated(aligned.get(), 180);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(Bit(half.get(), x, y), Bit(aligned.get(), 23 - x, 2 - y));
}

TEST(Rotation, PlacementAndResolution) {
    TPageImage* image = Pattern(kKindBilevel, 30, 20).release();
    image->tag = 4;
    ASSERT_EQ(RotateImage(image, 90), 0);
    // Unlike Rotate, RotateImage works in place and swaps the two resolutions, since the 300 dpi
    // that ran down the page now runs across it.
    EXPECT_EQ(GetImageResolutionX(image), 300);
    EXPECT_EQ(GetImageResolutionY(image), 200);
    EXPECT_EQ(image->tag, 4);
    // The root's top-left corner (0, 0) is now the bottom-left corner of the turned image.
    EXPECT_NEAR(image->originX, 0, 1e-9);
    EXPECT_NEAR(image->originY, 20, 1e-9);
    ASSERT_EQ(RotateImage(image, 270), 0); // a quarter turn too
    EXPECT_EQ(GetImageResolutionX(image), 200);
    EXPECT_NEAR(image->originX, 0, 1e-9);
    EXPECT_NEAR(image->originY, 0, 1e-9);
    // 90 and 270 add up to a full turn, and the stored angle must come back as zero, not as a
    // whole turn.
    EXPECT_NEAR(image->rotation, 0, 1e-12);
    FreeImage(image);
}

TEST(Rotation, UnsupportedKindsAndTinyAngles) {
    MessageCapture messages;
    for (int kind : {kKindRgb, kKindGrey4}) {
        ImagePtr colour = MakeImage(4, 4, kind);
        for (double angle : {5.0, 90.0, 180.0}) {
            int rc = 0;
            ImagePtr out = Rotated(colour.get(), angle, &rc);
            EXPECT_EQ(rc, kImageBadKind);
            EXPECT_EQ(out->block, nullptr);
        }
        EXPECT_EQ(RotateImage(colour.get(), 5), -1);
    }
    EXPECT_TRUE(messages.Has("Rotate", "Image type not supported"));
    // The angle must be noted even for a turn that is refused: the 5-degree calls above met
    // unsupported kinds alone. The text compared has the angle printed with six decimals.
    bool noted = false;
    for (const auto& m : MessageCapture::Store())
        noted = noted ||
                (m.routine == "Rotate" && m.level == 3 && m.text == "Rotation d'image d'un angle = 5.000000");
    EXPECT_TRUE(noted);

    ImagePtr small = Pattern(kKindBilevel, 20, 30);
    small->originX = 3;
    // Over 30 pixels a hundredth of a degree moves a pixel by about 0.005, so the picture comes
    // back as a plain copy with its origin unchanged.
    ImagePtr tiny = Rotated(small.get(), 0.01);
    EXPECT_EQ(Pixels(tiny.get()), Pixels(small.get()));
    EXPECT_EQ(tiny->originX, 3);
}

TEST(Rotation, AnyAngleTurnsBilevelCounterClockwiseAndGreyClockwise) {
    // A mark right of the centre: counter-clockwise on screen lifts it, clockwise lowers it.
    ImagePtr bw = MakeImage(41, 41, kKindBilevel);
    ClearImage(bw.get());
    ImagePtr grey = MakeImage(41, 41, kKindGrey);
    ClearImage(grey.get(), 255);
    for (int y = 19; y <= 21; ++y)
        for (int x = 34; x <= 36; ++x) {
            PutBit(bw.get(), x, y, true);
            GetImageRow(grey.get(), y)[x] = 0;
        }

    ImagePtr bw45 = Rotated(bw.get(), 45);
    ImagePtr grey45 = Rotated(grey.get(), 45);
    const int size = static_cast<int>(41 * std::sqrt(2.0) + 0.5);
    EXPECT_EQ(GetImageWidth(bw45.get()), size);
    EXPECT_EQ(GetImageHeight(grey45.get()), size);
    // Finds the first row from the top that holds the mark, or gives -1. Bilevel pixels are tested
    // for being set; dark has a say for grey pixels alone.
    auto markRow = [](const TPageImage* image, bool dark) {
        for (int y = 0; y < GetImageHeight(image); ++y)
            for (int x = 0; x < GetImageWidth(image); ++x)
                if (GetImageKind(image) == kKindBilevel ? Bit(image, x, y) == 1
                                                        : (GetImageRow(image, y)[x] == 0) == dark)
                    return y;
        return -1;
    };
    // The mark sits 15 columns right of the centre, so 45 degrees moves it by 15 * 0.707, about 11
    // rows, from the middle row 29: to about row 18 here and row 40 for grey. A margin of 5 rows
    // tells the directions apart.
    EXPECT_LT(markRow(bw45.get(), true), size / 2 - 5);
    EXPECT_GT(markRow(grey45.get(), true), size / 2 + 5);
    // Outside the turned grey page is white; outside the turned bilevel page is clear.
    EXPECT_EQ(GetImageRow(grey45.get(), 0)[0], 255);
    EXPECT_EQ(Bit(bw45.get(), 0, 0), 0);
    // By 90 both turn counter-clockwise.
    EXPECT_LT(markRow(Rotated(grey.get(), 90).get(), true), 19);
    EXPECT_LT(markRow(Rotated(bw.get(), 90).get(), true), 19);
}

TEST(ShearRotation, TurnsClockwiseInPlaceAndFillsWithPaper) {
    // Normalised page: paper set, a vertical ink line through the centre.
    for (int width : {200, 203}) {
        // Both widths leave padding in rows filled up to 32 bits; 200 ends on a byte boundary and
        // 203 inside a byte.
        TPageImage* page = MakeImage(200, width, kKindBilevel).release();
        ClearImage(page, 0xFF);
        for (int y = 20; y < 180; ++y)
            PutBit(page, 100, y, false);
        ASSERT_EQ(ShearRotateImage(page, 10, 0), 0); // not enabled: nothing done
        EXPECT_EQ(Bit(page, 100, 20), 0);
        TPageImage* held = page;
        ASSERT_EQ(RotateGearImage(&held, 10), 0);
        EXPECT_EQ(GetImageWidth(page), width);
        auto inkColumn = [&](int y) {
            for (int x = 0; x < width; ++x)
                if (!Bit(page, x, y))
                    return x;
            return -1;
        };
        // Clockwise: the top of the line moves right, its bottom left, by about tan(10°) x 80.
        EXPECT_NEAR(inkColumn(30), 100 + 70 * std::tan(10 * M_PI / 180), 2.5);
        // Row 170 is 70 rows below the centre, so the line moves by 70 * 0.176, about 12 columns,
        // to column 88. The tolerance leaves room for the whole-pixel steps of the shears.
        EXPECT_NEAR(inkColumn(170), 100 - 70 * std::tan(10 * M_PI / 180), 2.5);
        // The uncovered corners are paper, padding bits included.
        EXPECT_EQ(Bit(page, 0, 0), 1);
        EXPECT_EQ(Bit(page, width - 1, 199), 1);
        if (width % 32) {
            // Clear padding would read as ink to code that goes through the rows by whole bytes.
            EXPECT_EQ(GetImageRow(page, 0)[page->stride - 1] & 0x01, 1);
        }
        FreeImage(page);
    }
    TPageImage* none = nullptr;
    EXPECT_EQ(RotateGearImage(&none, 1), -1);
    // A missing image is an error for RotateGearImage, but ShearRotateImage takes it as nothing to
    // do and returns 0.
    EXPECT_EQ(ShearRotateImage(nullptr, 1, 1), 0);
}

TEST(ShearRotation, WholeBytePixelsFillWithZero) {
    for (int kind : {kKindGrey, kKindRgb}) {
        ImagePtr image = MakeImage(50, 50, kind);
        ClearImage(image.get(), 0x80);
        ASSERT_EQ(ShearRotateImage(image.get(), 20, 1), 1);
        EXPECT_EQ(GetImageRow(image.get(), 0)[0], 0);
        EXPECT_EQ(GetImageRow(image.get(), 25)[25 * (kind == kKindRgb ? 3 : 1)], 0x80);
    }
    // A 4-bit page: vacated pixels are set nibbles.
    ImagePtr four = MakeImage(40, 40, kKindGrey4);
    ClearImage(four.get(), 0x00);
    ShearRotateImage(four.get(), 20, 1);
    EXPECT_EQ(GetImageRow(four.get(), 0)[0] & 0xF0, 0xF0);
    // Two pixels share a byte, so byte 10 of row 20 holds columns 20 and 21 at the centre, which
    // the turn leaves in place.
    EXPECT_EQ(GetImageRow(four.get(), 20)[10], 0x00);
}

TEST(SkewDetection, MeasuresStaffSlopeWithinAHundredthOfARightAngle) {
    struct Case {
        int width, height, dpi, spacing, thickness;
        double slope;
    } cases[] = {
        {1700, 2200, 200, 16, 2, 0.01}, {1700, 2200, 200, 16, 2, -0.01},  {2550, 3300, 300, 23, 3, 0.01},
        {2550, 3300, 300, 23, 3, 0.0},  {2550, 3300, 300, 25, 4, -0.005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " slope " << c.slope);
        StaffPageSpec layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.dpi = c.dpi;
        layout.slope = c.slope;
        layout.spacing = c.spacing;
        layout.thickness = c.thickness;
        layout.staffTops = EvenStaves(c.height / 10, 10 * c.spacing, c.height);
        TPageImage* page = StaffPage(layout);
        int spacing = -1;
        const double angle = DetectSkew(&page, true, &spacing, c.dpi);
        // A slope of 0.01 is 0.573 degrees and is reported as -0.573: the result is the correcting
        // turn, not the tilt itself, and goes to RotateGearImage as it stands.
        EXPECT_NEAR(angle, -std::atan(c.slope) * 180 / M_PI, 0.05);
        EXPECT_EQ(spacing, c.spacing);
        // Straightened by the angle found, the page measures level.
        if (angle != 0.0) {
            ASSERT_EQ(RotateGearImage(&page, angle), 0);
            EXPECT_NEAR(DetectSkew(&page, false, &spacing, c.dpi), 0.0, 0.05);
        }
        FreeImage(page);
    }
}

TEST(SkewDetection, GivesZeroWithoutThinEvenStaves) {
    StaffPageSpec layout;
    layout.width = 1700;
    layout.height = 2200;
    layout.dpi = 200;
    layout.slope = 0.01;
    layout.spacing = 60;
    // At 200 dpi the limit is 200 / 5 + 1 = 41, so 42 is just over it. The slope of 0.01 stays, so
    // an angle of 0 means that the lines were left out, not that they were level.
    layout.thickness = 42; // thicker than dpi / 5 + 1
    layout.staffTops = EvenStaves(200, 400, layout.height);
    TPageImage* thick = StaffPage(layout);
    int spacing = -1;
    EXPECT_EQ(DetectSkew(&thick, false, &spacing, 200), 0.0);
    FreeImage(thick);

    layout.staffTops.clear();
    TPageImage* blank = StaffPage(layout);
    EXPECT_EQ(DetectSkew(&blank, true, &spacing, 200), 0.0);
    // With the spacing requested, a page without staves must give 0 and not leave the caller's old
    // value.
    EXPECT_EQ(spacing, 0);
    FreeImage(blank);

    TPageImage* none = nullptr;
    EXPECT_EQ(DetectSkew(&none, true, &spacing, 200), 0.0);
    ImagePtr tiny = MakeImage(3, 3, kKindBilevel);
    ClearImage(tiny.get());
    TPageImage* t = tiny.get();
    EXPECT_EQ(DetectSkew(&t, false, &spacing, 200), 0.0);

    // Without the spacing request, the last gap measured is reported.
    layout.thickness = 2;
    layout.spacing = 23;
    layout.slope = 0;
    layout.staffTops = EvenStaves(200, 300, layout.height);
    TPageImage* page = StaffPage(layout);
    DetectSkew(&page, false, &spacing, 200);
    // Which gap comes last depends on the order of measuring, so the check asks for a positive
    // number and not for 23.
    EXPECT_GT(spacing, 0);
    FreeImage(page);
}
