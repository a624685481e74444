// The glyph picture (cut-out, 64 x 64 grid, run walks), its 183 features and the rounding they share.
#include "recognition/control/GlyphPicture.h"
#include "images/PageImage.h"
#include "recognition/control/GlyphClassifier.h"
#include "recognition/control/GlyphFeatures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace recognition;

namespace {

// A cut-out `width` x `height` whose ink (set bits) is where `ink(x, y)` says.
std::unique_ptr<CImage> Picture(int width, int height, const std::function<bool(int, int)>& ink) {
    // CreateBlankImage takes the height first, unlike this function. Swapped, a picture wider than
    // it is high would get rows too short for the bits set below.
    images::TPageImage* page = images::CreateBlankImage(height, width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (ink(x, y))
                images::GetImageRow(page, y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    // The leftmost pixel is the top bit of its byte: x = 10 sets bit 0x20 of byte 1.
    auto image = std::make_unique<CImage>(page);
    images::FreeImage(page);
    return image;
}

// These features come through a classifier; the last test drives CGlyphFeatures directly instead.
std::array<double, kGlyphFeatures> FeaturesOf(const CImage& image) {
    CGraceNoteClassifier classifier;
    return classifier.Features(image);
}

TEST(GlyphPicture, RoundFeatureCarriesEachDecimalOnlyAboveFive) {
    // The expected values follow from rounding one decimal at a time, starting at the last. 2.55
    // drops its 5 to give 2.5, then drops again to 2; 2.56 carries to 2.6 and then to 3. 0.546875
    // goes through 0.54687, 0.5469, 0.547 and 0.55 to 0.5 and ends at 0, though ordinary rounding
    // would give 1.
    const struct {
        double x;
        int rounded;
    } cases[] = {{0, 0},   {1, 1},      {2.5, 2},      {2.55, 2}, {2.56, 3},
                 {2.6, 3}, {0.5625, 1}, {0.546875, 0}, {63, 63}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundFeature(c.x), c.rounded) << c.x;
}

TEST(GlyphPicture, AOnePixelCutOutFillsTheGridFromRow36OnWithInk) {
    // The single pixel is clear, so the ones expected in the grid come from the scaling and not
    // from the picture.
    const auto image = Picture(1, 1, [](int, int) { return false; });
    CNormalizedPictureInterface picture;
    picture.Attach(*image);
    picture.SetNormalizedMode(false);
    EXPECT_EQ(picture.GetWidth(), 1);
    EXPECT_EQ(picture.GetHeight(), 1);
    picture.SetNormalizedMode(true);
    EXPECT_EQ(picture.GetWidth(), 64);
    // 35 and 36 straddle the change, 0 and 63 are the grid's ends. Only the first row and the
    // first column are probed.
    for (int k : {0, 35, 36, 63}) {
        EXPECT_EQ(picture.GetPixel(k, 0), k >= 36 ? 1 : 0) << k;
        EXPECT_EQ(picture.GetPixel(0, k), k >= 36 ? 1 : 0) << k;
    }
}

TEST(GlyphPicture, OutsideTheGridReadsMinusOneThoughTheCutOutHasAPixelThere) {
    const auto image = Picture(100, 100, [](int, int) { return true; });
    CNormalizedPictureInterface picture;
    picture.Attach(*image);
    // Attach leaves the picture in normalised mode, so this reads the 64-wide grid, where column
    // 70 doesn't exist. The same call gives 1 once the mode is switched to the cut-out.
    EXPECT_EQ(picture.GetPixel(70, 10), -1);
    EXPECT_EQ(picture.GetPixel(-1, 10), -1);
    picture.SetNormalizedMode(false);
    EXPECT_EQ(picture.GetPixel(70, 10), 1);
    EXPECT_EQ(picture.GetPixel(100, 10), -1);
}

TEST(GlyphPicture, RunWalksMeasureTheRunOfTheStartingValueAndNothingOutside) {
    // Ink in columns 3 to 6 of row 2 only.
    const auto image = Picture(10, 5, [](int x, int y) { return y == 2 && x >= 3 && x <= 6; });
    CNormalizedPictureInterface picture;
    picture.Attach(*image);
    picture.SetNormalizedMode(false);
    // The walk goes both ways from column 4. The end is exclusive, so the length is 7 - 3 = 4.
    const TPictureRun ink = picture.GetHorizontalRun({4, 2});
    EXPECT_EQ(ink.value, 1);
    EXPECT_EQ(ink.length, 4);
    EXPECT_EQ(ink.first.x, 3);
    EXPECT_EQ(ink.end.x, 7);
    const TPictureRun white = picture.GetHorizontalRun({8, 2});
    EXPECT_EQ(white.value, 0);
    EXPECT_EQ(white.length, 3); // columns 7 to 9
    EXPECT_EQ(picture.GetVerticalRun({0, 0}).length, 5);
    // The diagonal neighbours lie in rows 1 and 3, which are clear, so the run is the starting
    // pixel alone.
    EXPECT_EQ(picture.GetDiagonalRun({4, 2}).length, 1);
    const TPictureRun outside = picture.GetAntiDiagonalRun({20, 2});
    EXPECT_EQ(outside.value, -1);
    EXPECT_EQ(outside.length, 0);
}

TEST(GlyphPicture, A65PixelWideCutOutNeverReadsItsLastColumn) {
    const auto image = Picture(65, 65, [](int x, int) { return x == 64 || x == 10; });
    CNormalizedPictureInterface picture;
    picture.Attach(*image);
    // Column 10 stays in place and grid column 63 reads clear, so the ink in source column 64 is
    // never picked up.
    for (int c = 0; c < 64; ++c)
        EXPECT_EQ(picture.GetPixel(c, 5), c == 10 ? 1 : 0) << c;
}

TEST(GlyphFeatures, ABlankCutOutHasNoInkFeaturesAndFullEdgeDepths) {
    const auto image = Picture(30, 40, [](int, int) { return false; });
    const auto f = FeaturesOf(*image);
    // The 39 and 29 are the height and width less one; the quotient, about 13.4, rounds to 13.
    EXPECT_EQ(f[0], 13); // 10 * 39 / 29
    for (int k = 1; k <= 118; ++k)
        EXPECT_EQ(f[k], 0) << k;
    // With no ink to stop at, each depth is the full 64 of the grid; the solid picture below gives
    // 0 for the same features.
    for (int k = 119; k <= 150; ++k)
        EXPECT_EQ(f[k], 64) << k;
    for (int k = 151; k <= 182; ++k)
        EXPECT_EQ(f[k], 0) << k;
}

TEST(GlyphFeatures, ASolidCutOutIsAllVerticalWithNoEdgeDepthAndOneRunPerLine) {
    const auto image = Picture(20, 20, [](int, int) { return true; });
    const auto f = FeaturesOf(*image);
    EXPECT_EQ(f[1], 64);
    EXPECT_EQ(f[2], 64);
    // Eight bands of four labels fill features 69 to 100. Horizontal and vertical runs are equally
    // long in a solid square, yet label 0 takes the whole 100.
    for (int band = 0; band < 8; ++band)
        for (int label = 0; label < 4; ++label)
            EXPECT_EQ(f[69 + 4 * band + label], label == 0 ? 100 : 0) << band << " " << label;
    for (int k = 101; k <= 116; ++k)
        EXPECT_EQ(f[k], 100) << k;
    EXPECT_EQ(f[117], 64);
    EXPECT_EQ(f[118], 64);
    for (int k = 119; k <= 150; ++k)
        EXPECT_EQ(f[k], 0) << k;
    for (int k = 151; k <= 182; ++k)
        EXPECT_EQ(f[k], 64) << k;
}

TEST(GlyphFeatures, TheAspectIsCappedAt99AndFillVectorWritesOnlyTheFeaturesAskedFor) {
    const auto image = Picture(3, 40, [](int x, int) { return x == 1; });
    CNormalizedPictureInterface picture;
    picture.Attach(*image);
    CGlyphFeatures features(picture);
    features.Compute();
    double vector[kGlyphFeatures];
    // The filler value shows which entries FillVector wrote: asked for five, it must leave index 5
    // at -7.
    std::fill(std::begin(vector), std::end(vector), -7.0);
    int width = 0, height = 0;
    features.FillVector(5, vector, &width, &height);
    EXPECT_EQ(vector[0], 99); // 10 * 39 / 2 = 195
    EXPECT_EQ(vector[4], RoundFeature(vector[4]));
    EXPECT_EQ(vector[5], -7.0);
    // The sizes come back less one, as in the aspect: a 3 x 40 cut-out gives 2 and 39.
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 39);
}

} // namespace
