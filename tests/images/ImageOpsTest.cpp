// Inversion, thresholds, normalisation, crops and the reduced display copy.
#include "images/ImageOps.h"
#include "tests/images/ImageTestUtil.h"

#include <gtest/gtest.h>

using namespace images;
using namespace bvtest;

namespace {

// Builds a grey image whose pixel at (x, y) holds (y * width + x) & 0xFF, so a test can work out
// any value from its position: in GreyRamp(3, 10) column 2 of row 1 holds 12. Values wrap after
// 255, and the padding bytes at the end of a row are not written.
ImagePtr GreyRamp(int height, int width) {
    ImagePtr image = MakeImage(height, width, kKindGrey);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            GetImageRow(image.get(), y)[x] = static_cast<uint8_t>((y * width + x) & 0xFF);
    return image;
}

} // namespace

TEST(ImageOps, InvertByKind) {
    MessageCapture messages;
    ImagePtr bw = MakeImage(2, 3, kKindBilevel);
    ClearImage(bw.get(), 0x0F);
    EXPECT_EQ(Invert(bw.get()), 0);
    // Width 3 gives a stride of 4, so eight bytes are checked, and each 0x0F must have become
    // 0xF0.
    for (uint32_t i = 0; i < bw->stride * 2; ++i) // padding included
        EXPECT_EQ(bw->bits[i], 0xF0);
    ImagePtr grey = GreyRamp(1, 5);
    // Five grey pixels sit in an eight-byte row, so byte 5 is the first padding byte. Unlike the
    // bilevel case, grey inversion must stop at the image width.
    grey->bits[5] = 9; // padding stays
    EXPECT_EQ(Invert(grey.get()), 0);
    EXPECT_EQ(grey->bits[0], 255);
    EXPECT_EQ(grey->bits[4], 251);
    EXPECT_EQ(grey->bits[5], 9);
    // The two calls report an unsupported kind differently: Invert returns the error code, while
    // InvertImage returns 0 for the same image.
    for (int kind : {kKindRgb, kKindGrey4}) {
        ImagePtr other = MakeImage(1, 1, kind);
        EXPECT_EQ(Invert(other.get()), kImageBadKind);
        EXPECT_EQ(InvertImage(other.get()), 0);
    }
    EXPECT_TRUE(messages.Has("Invert", "Image type not handled"));
    EXPECT_EQ(MessageCapture::Store()[0].level, 1);
}

TEST(ImageOps, ThresholdAt128SetsTheDarkHalf) {
    ImagePtr grey = GreyRamp(1, 256);
    // The two setters give the source different resolutions, so that a mix-up of the axes in the
    // result would show.
    SetImageResolutionX(grey.get(), 300);
    SetImagePelsPerMeterY(grey.get(), 11811);
    ImagePtr bw(NewImage());
    ASSERT_EQ(ThresholdImage(bw.get(), grey.get(), 128), 0);
    EXPECT_EQ(GetImageKind(bw.get()), kKindBilevel);
    // With one row of 256, the pixel at x has the value x. Values below the level become set bits,
    // so 127 is set and 128 is clear.
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(Bit(bw.get(), x, 0), x < 128 ? 1 : 0) << x;
    EXPECT_EQ(GetImageResolutionX(bw.get()), 300);
    // The vertical resolution passes through whole dpi: 11811 / 39 gives 302, which is written
    // back as 302 * 39 = 11778.
    EXPECT_EQ(GetImageHeader(bw.get())->biYPelsPerMeter, 302 * 39);

    // The values 0 to 8 all lie below 255, so nine bits are set: 0xFF in the first byte and only
    // the top bit in the second.
    ImagePtr odd = GreyRamp(1, 9);
    ImagePtr bwOdd(NewImage());
    ASSERT_EQ(ThresholdImage(bwOdd.get(), odd.get(), 255), 0);
    EXPECT_EQ(bwOdd->bits[1], 0x80); // the last byte is padded with clear bits
    EXPECT_EQ(bwOdd->bits[2], 0);
}

TEST(ImageOps, ThresholdInPlaceAndBinarize) {
    ImagePtr grey = GreyRamp(4, 64);
    EXPECT_EQ(ThresholdImageInPlace(grey.get(), 100), 0);
    EXPECT_EQ(GetImageKind(grey.get()), kKindBilevel);
    ImagePtr rgb = MakeImage(1, 1, kKindRgb);
    // A refused image must keep its kind, so a caller can go on using it after the -1.
    EXPECT_EQ(ThresholdImageInPlace(rgb.get(), 100), -1);
    EXPECT_EQ(GetImageKind(rgb.get()), kKindRgb);

    // A dark page binarised gives mostly set bits, which normalisation turns round.
    TPageImage* page = MakeImage(8, 64, kKindGrey).release();
    // Every pixel is 10, below the level of 128. The page is held by a raw pointer because
    // BinarizeImage takes its address, and FreeImage later gets whatever that pointer holds after
    // the call.
    ClearImage(page, 10);
    EXPECT_EQ(BinarizeImage(&page, 128), 0);
    EXPECT_GE(GetSetBitRatio(page), 0.5);
    FreeImage(page);
    // The address passed here is valid but the page pointer behind it is null, which must give -1.
    TPageImage* none = nullptr;
    EXPECT_EQ(BinarizeImage(&none, 128), -1);
}

TEST(ImageOps, AutoThreshold) {
    // An image with a single level has nothing to split, and the result is 20 whatever that level
    // is, even for black and white.
    for (int value : {0, 37, 128, 255}) {
        ImagePtr uniform = MakeImage(7, 9, kKindGrey);
        ClearImage(uniform.get(), static_cast<uint8_t>(value));
        EXPECT_EQ(AutoThreshold(uniform.get()), 20) << value;
    }
    // Two clean levels: the split lands on the darker one, and the level is 20 above it.
    ImagePtr page = MakeImage(10, 10, kKindGrey);
    // Thirty pixels hold 40 and seventy hold 220, so the result is 40 + 20 = 60.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            GetImageRow(page.get(), y)[x] = x < 3 ? 40 : 220;
    EXPECT_EQ(AutoThreshold(page.get()), 60);
    // Never above 254.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            GetImageRow(page.get(), y)[x] = x < 5 ? 250 : 255;
    // The darker level plus 20 would be 270, so the cap applies.
    EXPECT_EQ(AutoThreshold(page.get()), 254);
}

TEST(ImageOps, RgbToGrey) {
    ImagePtr rgb = MakeImage(1, 2, kKindRgb);
    // The grey is the plain mean of the three channels, rounded down: 61 / 3 gives 20 and 764 / 3
    // gives 254. Both sums leave a remainder, so rounding to nearest would show in the second
    // pixel.
    const uint8_t px[] = {10, 20, 31, 255, 255, 254};
    std::memcpy(rgb->bits, px, sizeof px);
    // The test gives up the colour image with release and from then on frees only the grey result.
    TPageImage* grey = ConvertToGrey(rgb.release());
    ASSERT_TRUE(grey);
    EXPECT_EQ(GetImageKind(grey), kKindGrey);
    EXPECT_EQ(grey->bits[0], 20);
    EXPECT_EQ(grey->bits[1], 254);
    FreeImage(grey);
    EXPECT_EQ(ConvertToGrey(MakeImage(1, 1, kKindGrey).release()), nullptr);
}

TEST(ImageOps, SetBitRatioCountsWholeBytes) {
    ImagePtr seven = MakeImage(2, 7, kKindBilevel);
    ClearImage(seven.get());
    // The seven-pixel row counts as one whole byte, so two rows make 16 bits, of which 8 are set.
    GetImageRow(seven.get(), 0)[0] = 0xFF; // 8 bits, padding included
    EXPECT_DOUBLE_EQ(GetSetBitRatio(seven.get()), 0.5);
    ImagePtr seventeen = MakeImage(1, 17, kKindBilevel);
    ClearImage(seventeen.get());
    // Only the first two bytes of the 17-pixel row count, which leaves the single bit of 0x01 out
    // of 16.
    seventeen->bits[2] = 0x80; // the 17th pixel is not counted
    seventeen->bits[0] = 0x01;
    EXPECT_DOUBLE_EQ(GetSetBitRatio(seventeen.get()), 1.0 / 16);
}

TEST(ImageOps, NormaliseDoesNotInvertAtExactlyHalf) {
    TPageImage* half = MakeImage(2, 16, kKindBilevel).release();
    // Two rows of 16 pixels make 32 bits. Filling the top row sets 16 of them, a ratio of exactly
    // 0.5.
    ClearImage(half);
    GetImageRow(half, 0)[0] = 0xFF;
    GetImageRow(half, 0)[1] = 0xFF;
    // CreateImage makes entry 0 white, so it is blackened first. The check below then proves that
    // normalisation writes the palette even when it leaves the bits alone.
    GetImagePalette(half)[0] = {0, 0, 0, 0};
    NormalizeBinaryImage(&half, nullptr);
    EXPECT_DOUBLE_EQ(GetSetBitRatio(half), 0.5);
    EXPECT_EQ(GetImageRow(half, 0)[0], 0xFF);
    EXPECT_EQ(GetImagePalette(half)[0].rgbRed, 255);
    EXPECT_EQ(GetImagePalette(half)[1].rgbRed, 0);

    // Just under half: inverted.
    GetImageRow(half, 0)[1] = 0xFE;
    NormalizeBinaryImage(&half, nullptr);
    EXPECT_EQ(GetImageRow(half, 0)[1], 0x01);
    EXPECT_EQ(GetImageRow(half, 1)[0], 0xFF);

    // With a reference only the two palette entries change.
    TPageImage* reference = MakeImage(1, 1, kKindBilevel).release();
    // The fields of a palette entry run blue, green, red, reserved, so red of the first entry is 3
    // and blue of the second is 4.
    GetImagePalette(reference)[0] = {1, 2, 3, 0};
    GetImagePalette(reference)[1] = {4, 5, 6, 0};
    const std::string before = BitsOf(half);
    NormalizeBinaryImage(&half, &reference);
    EXPECT_EQ(BitsOf(half), before);
    EXPECT_EQ(GetImagePalette(half)[0].rgbRed, 3);
    EXPECT_EQ(GetImagePalette(half)[1].rgbBlue, 4);
    FreeImage(reference);
    FreeImage(half);
}

TEST(ImageOps, CopyImageRect) {
    ImagePtr source = MakeImage(6, 20, kKindBilevel);
    ClearImage(source.get());
    // Odd columns from 3 on are set in row 2. A crop starting at x = 3 is not on a byte boundary,
    // so the bits must be shifted, and column 3 becomes the first pixel of the crop.
    for (int x = 3; x < 20; x += 2)
        PutBit(source.get(), x, 2, true);
    source->tag = 9;
    SetImageResolutionX(source.get(), 300);

    TPageImage* crop = CopyImageRect(source.get(), 3, 2, 9, 2);
    ASSERT_TRUE(crop);
    EXPECT_EQ(BitsOf(crop), "101010101\n000000000\n");
    // Rows are stored bottom up, so this is the last padding byte of the crop's bottom row.
    EXPECT_EQ(crop->bits[GetImageStride(crop) - 1], 0);
    EXPECT_EQ(crop->tag, 9);
    // The origin is the negated corner of the crop, which places the crop relative to its source.
    EXPECT_DOUBLE_EQ(crop->originX, -3);
    EXPECT_DOUBLE_EQ(crop->originY, -2);
    EXPECT_EQ(GetImageResolutionX(crop), 300);
    FreeImage(crop);

    // x + width exactly the image width keeps the width; beyond it is clipped.
    crop = CopyImageRect(source.get(), 4, 0, 16, 6);
    EXPECT_EQ(GetImageWidth(crop), 16);
    FreeImage(crop);
    crop = CopyImageRect(source.get(), 4, 1, 50, 50);
    // Only 20 - 4 = 16 columns and 6 - 1 = 5 rows remain from the start point.
    EXPECT_EQ(GetImageWidth(crop), 16);
    EXPECT_EQ(GetImageHeight(crop), 5);
    FreeImage(crop);
    // Column 25 lies outside the 20 columns, so nothing is left to copy and no image is returned.
    EXPECT_EQ(CopyImageRect(source.get(), 25, 0, 5, 5), nullptr);

    ImagePtr grey = GreyRamp(3, 10);
    crop = CopyImageRect(grey.get(), 2, 1, 3, 2);
    EXPECT_EQ(GetImageKind(crop), kKindGrey);
    // Crop pixel (0, 0) is source pixel (2, 1), value 12, and crop pixel (2, 1) is source pixel
    // (4, 2), value 24.
    EXPECT_EQ(GetImageRow(crop, 0)[0], 12);
    EXPECT_EQ(GetImageRow(crop, 1)[2], 24);
    FreeImage(crop);
    ImagePtr rgb = MakeImage(3, 3, kKindRgb);
    EXPECT_EQ(CopyImageRect(rgb.get(), 0, 0, 3, 3), nullptr);
    TPageImage into{};
    // CopyImageRect can only return null for a colour source; the variant that fills a caller's
    // record returns the reason.
    EXPECT_EQ(CopyImageRectBits(&into, rgb.get(), 0, 0, 3, 3), kImageBadKind);
}

TEST(ImageOps, ScaleImageHalvesAndAverages) {
    // Normalised polarity: paper set, ink clear. One ink pixel per 2 x 2 block shows as ink at level 20.
    ImagePtr page = MakeImage(100, 100, kKindBilevel);
    ClearImage(page.get(), 0xFF);
    // The ink goes into the first block, the last block and, through (51, 50), block (25, 25).
    // With three of four pixels set the block's grey is about 64, which is not below 20, so its
    // bit stays clear. A full paper block has grey 0 and is set.
    PutBit(page.get(), 0, 0, false);
    PutBit(page.get(), 99, 99, false);
    PutBit(page.get(), 51, 50, false);
    SetImageResolutionX(page.get(), 300);
    TPageImage* half = ScaleImage(page.get(), 50, 50, kDisplayCopyLevel);
    ASSERT_TRUE(half);
    EXPECT_EQ(GetImageWidth(half), 50);
    EXPECT_EQ(Bit(half, 0, 0), 0);
    EXPECT_EQ(Bit(half, 49, 49), 0); // beyond the last whole source byte, counted bit by bit
    EXPECT_EQ(Bit(half, 25, 25), 0);
    EXPECT_EQ(Bit(half, 1, 0), 1);
    EXPECT_EQ(GetImageResolutionX(half), 300);
    // Counting the whole result shows that no block other than the three with ink has turned dark.
    int clear = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            clear += 1 - Bit(half, x, y);
    EXPECT_EQ(clear, 3);
    FreeImage(half);

    // 50 x 49 is the general average: rows of 2 or 3 source rows.
    TPageImage* avg = ScaleImage(page.get(), 50, 49, kDisplayCopyLevel);
    ASSERT_TRUE(avg);
    EXPECT_EQ(GetImageHeight(avg), 49);
    EXPECT_EQ(Bit(avg, 0, 0), 0);
    // The ink of the last corner must survive in a 2 x 3 block too: five set of six give 255 - 212
    // = 43, still not below 20.
    EXPECT_EQ(Bit(avg, 49, 48), 0);
    FreeImage(avg);

    // The grey of a block: a level of 128 sets a block that is at least half set.
    ImagePtr small = MakeImage(2, 8, kKindBilevel);
    ClearImage(small.get());
    GetImageRow(small.get(), 0)[0] = 0xC0; // block 0: 2 set of 4
    GetImageRow(small.get(), 1)[0] = 0x20; // block 1: 1 set of 4
    TPageImage* q = ScaleImage(small.get(), 4, 1, 128);
    EXPECT_EQ(BitsOf(q), "1000\n");
    FreeImage(q);
    // General case, column blocks of 2, 3 and 3: greys 255 - 255 * 2 / 4 = 128, 255 - 255 / 6 = 213, 255.
    TPageImage* g = ScaleImage(small.get(), 3, 1, 128);
    EXPECT_EQ(BitsOf(g), "000\n");
    FreeImage(g);
    // A grey must be strictly below the level to set the bit: 128 fails at level 128, while 213
    // passes at 214 and 255 still fails.
    g = ScaleImage(small.get(), 3, 1, 214);
    EXPECT_EQ(BitsOf(g), "110\n");
    FreeImage(g);
    EXPECT_EQ(ScaleImage(small.get(), 0, 1, 20), nullptr);
}
