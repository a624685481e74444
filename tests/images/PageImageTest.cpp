// The page-image record, image list, handles and message channel.
#include "images/PageImage.h"
#include "images/ImageLibMessage.h"
#include "images/ImageOps.h"
#include "images/ImageShell.h"
#include "tests/images/ImageTestUtil.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

using namespace images;
using bvtest::ImagePtr;
using bvtest::MakeImage;

TEST(PageImage, ABlankPageIsWhiteWhateverTheHeapHeld) {
    // Fresh blocks come filled with ink (the address sanitizer fills them itself).
    mallopt(M_PERTURB, 0x55);
    TPageImage* page = CreateBlankImage(600, 32);
    // Switched off before the first assertion, because a failing ASSERT leaves the test at once
    // and would keep the fill pattern on for later tests.
    mallopt(M_PERTURB, 0);
    ASSERT_NE(page, nullptr);
    // A width of 32 fills the four bytes of each row exactly, so every byte checked holds pixels.
    // Clear bits are white because palette entry 0 is white.
    for (int y = 0; y < 600; ++y)
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(GetImageRow(page, y)[i], 0) << y;
    FreeImage(page);
}

// Rows are padded to a multiple of four bytes, and the widths sit on both sides of that limit: 33
// bits need 8 bytes, five colour pixels take 15 bytes and are padded to 16, and nine 4-bit pixels
// take 5 and are padded to 8.
TEST(PageImage, StrideAndLayoutByKind) {
    struct Case {
        int width, kind, bitCount, stride, palette;
    } cases[] = {
        {1, kKindBilevel, 1, 4, 2},    {32, kKindBilevel, 1, 4, 2}, {33, kKindBilevel, 1, 8, 2},
        {7, kKindGrey, 8, 8, 256},     {4, kKindGrey, 8, 4, 256},   {5, kKindRgb, 24, 16, 0},
        {3, kKindPalette8, 8, 4, 256}, {9, kKindGrey4, 4, 8, 16},   {8, kKindGrey4, 4, 4, 16},
    };
    for (const auto& c : cases) {
        // Names the width and kind in a failure message, since all cases share the same checks.
        SCOPED_TRACE(testing::Message() << "width " << c.width << " kind " << c.kind);
        ImagePtr image = MakeImage(3, c.width, c.kind);
        ASSERT_TRUE(image);
        const TBitmapInfoHeader* h = GetImageHeader(image.get());
        EXPECT_EQ(GetImageStride(image.get()), static_cast<uint32_t>(c.stride));
        EXPECT_EQ(h->biSize, 40u);
        EXPECT_EQ(h->biPlanes, 1);
        EXPECT_EQ(h->biBitCount, c.bitCount);
        EXPECT_EQ(h->biCompression, 0u);
        EXPECT_EQ(h->biSizeImage, static_cast<uint32_t>(3 * c.stride));
        EXPECT_EQ(h->biClrUsed, static_cast<uint32_t>(c.palette));
        EXPECT_EQ(h->biClrImportant, static_cast<uint32_t>(c.palette));
        // One block holds the 40-byte header, then four bytes for each palette entry, then the
        // pixels. A bilevel image therefore has its pixels at offset 48.
        EXPECT_EQ(GetImageBits(image.get()), image->block + 40 + 4 * c.palette);
        // Rows are stored bottom up: of three rows, the top one starts two strides into the
        // pixels, and going down the page moves back by one stride.
        EXPECT_EQ(GetImageRow(image.get(), 0), GetImageBits(image.get()) + 2 * c.stride);
        EXPECT_EQ(GetImageRow(image.get(), 2), GetImageBits(image.get()));
        EXPECT_EQ(GetImageRowStep(image.get()), -c.stride);
        // An 8-bit image of kind 3 gets the grey ramp all the same and so reads back as grey.
        EXPECT_EQ(GetImageKind(image.get()), c.kind == kKindPalette8 ? kKindGrey : c.kind);
    }
}

TEST(PageImage, PalettesWrittenByCreateImage) {
    ImagePtr bw = MakeImage(1, 1, kKindBilevel);
    const TRgbQuad* p = GetImagePalette(bw.get());
    EXPECT_EQ(p[0].rgbRed, 255);
    EXPECT_EQ(p[1].rgbRed, 0);
    ImagePtr grey4 = MakeImage(1, 1, kKindGrey4);
    EXPECT_EQ(GetImagePalette(grey4.get())[15].rgbGreen, 255);
    // The sixteen greys are spaced 17 apart, so entry 3 is 51 and entry 15 is 255.
    EXPECT_EQ(GetImagePalette(grey4.get())[3].rgbBlue, 51);

    ImagePtr grey = MakeImage(1, 1, kKindGrey);
    // The kind is read back from the palette, so a single entry off the grey ramp makes the image
    // a palette image.
    GetImagePalette(grey.get())[200].rgbGreen = 7;
    EXPECT_EQ(GetImageKind(grey.get()), kKindPalette8);
}

TEST(PageImage, UnknownKindAllocatesNothing) {
    TPageImage image{};
    // The record starts zeroed, so a null block afterwards proves that the refused calls attached
    // nothing to it.
    EXPECT_EQ(CreateImage(&image, 10, 10, 5), kImageBadKind);
    EXPECT_EQ(CreateImage(&image, 10, 10, -1), kImageBadKind);
    EXPECT_EQ(image.block, nullptr);
    EXPECT_EQ(GetImageKind(&image), kImageBadKind);
    EXPECT_EQ(GetImageBitCount(nullptr), 0);
    // A size beyond what the library allocates is memory short, with no block left behind.
    EXPECT_EQ(CreateImage(&image, 100000, 100000, kKindRgb), kImageNoMemory);
    EXPECT_EQ(image.block, nullptr);
}

TEST(PageImage, ResolutionRules) {
    ImagePtr image = MakeImage(2, 2, kKindBilevel);
    // The image's own setters and getters use 39 pels per metre for each dpi, so the default of
    // 200 dpi is stored as 7800. Reading divides and drops the remainder: 11811 / 39 gives 302.
    EXPECT_EQ(GetImageHeader(image.get())->biXPelsPerMeter, 7800);
    EXPECT_EQ(GetImageResolutionX(image.get()), 200);
    SetImageResolutionX(image.get(), 300);
    EXPECT_EQ(GetImageHeader(image.get())->biXPelsPerMeter, 11700);
    EXPECT_EQ(GetImageResolutionX(image.get()), 300);
    SetImagePelsPerMeterY(image.get(), 11811);
    EXPECT_EQ(GetImageResolutionY(image.get()), 302);

    // This conversion uses the true inch of 0.0254 m, so 300 dpi gives 11811 here but 11700
    // through SetImageResolutionX.
    EXPECT_EQ(DpiToPelsPerMeter(300), 11811);
    EXPECT_EQ(DpiToPelsPerMeter(200), 7874);

    // Through a handle the exact factor is used; per metre is stored as given (divided).
    TPageImage* held = image.get();
    TImageHandle handle = &held;
    // Each axis is passed as a value and a divisor, so 600 over 2 stores 300 per metre.
    ASSERT_EQ(SetHandleResolution(handle, 600, 2, 11811, 1, kResolutionPerMeter), 0);
    EXPECT_EQ(GetImageHeader(held)->biXPelsPerMeter, 300);
    ASSERT_EQ(SetHandleResolution(handle, 600, 2, 300, 1, kResolutionPerInch), 0);
    EXPECT_EQ(GetImageHeader(held)->biXPelsPerMeter, 11811);
    EXPECT_EQ(GetImageHeader(held)->biYPelsPerMeter, 11811);
    ASSERT_EQ(SetHandleResolution(handle, 1, 1, 1, 1, 7), 0); // other units change nothing
    EXPECT_EQ(GetImageHeader(held)->biXPelsPerMeter, 11811);
    int32_t x = 0, xd = 0, y = 0, yd = 0;
    int unit = 0;
    ASSERT_EQ(GetHandleResolution(handle, &x, &xd, &y, &yd, &unit), 0);
    EXPECT_EQ(x, 11811);
    // The value comes back already divided, so both divisors are 1.
    EXPECT_EQ(xd, 1);
    EXPECT_EQ(yd, 1);
    EXPECT_EQ(unit, kResolutionPerMeter);

    // Values from a scanner that no division can hold saturate; a zero divisor changes nothing.
    ASSERT_EQ(SetHandleResolution(handle, INT32_MIN, -1, 11811, 0, kResolutionPerMeter), 0);
    EXPECT_EQ(GetImageHeader(held)->biXPelsPerMeter, 11811);
    // INT32_MIN / -1 is 2147483648, one more than an int32_t can hold, so INT32_MAX is stored. The
    // other axis is still set normally.
    ASSERT_EQ(SetHandleResolution(handle, INT32_MIN, -1, 7800, 1, kResolutionPerMeter), 0);
    EXPECT_EQ(GetImageHeader(held)->biXPelsPerMeter, INT32_MAX);
    EXPECT_EQ(GetImageHeader(held)->biYPelsPerMeter, 7800);

    TPageImage* none = nullptr;
    // Both a handle to a null page and a null handle must give -1.
    EXPECT_EQ(GetHandleResolution(&none, &x, &xd, &y, &yd, &unit), -1);
    EXPECT_EQ(SetHandleResolution(nullptr, 1, 1, 1, 1, 2), -1);
}

TEST(PageImage, CopyKeepsPixelsPaletteTagPlacementAndWholeDpi) {
    ImagePtr source = MakeImage(5, 13, kKindGrey);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            GetImageRow(source.get(), y)[x] = static_cast<uint8_t>(y * 13 + x);
    // One changed entry turns the grey image into a palette image, so the kind of the copy shows
    // whether the palette came along.
    GetImagePalette(source.get())[4] = {1, 2, 3, 0};
    source->tag = 77;
    source->originX = 1.5;
    source->originY = -2.5;
    source->rotation = 0.25;
    // Neither value is a multiple of 39. The copy goes through whole dpi, so 7810 becomes 200 * 39
    // = 7800 and 11811 becomes 302 * 39 = 11778.
    SetImagePelsPerMeterX(source.get(), 7810);
    SetImagePelsPerMeterY(source.get(), 11811);

    ImagePtr copy(NewImage());
    ASSERT_EQ(CopyImage(copy.get(), source.get()), 0);
    // Thirteen grey pixels have a stride of 16, so the comparison covers the padding bytes of the
    // five rows too.
    EXPECT_EQ(std::memcmp(copy->bits, source->bits, source->stride * 5), 0);
    EXPECT_EQ(GetImagePalette(copy.get())[4].rgbGreen, 2);
    EXPECT_EQ(GetImageKind(copy.get()), kKindPalette8);
    EXPECT_EQ(copy->tag, 77);
    EXPECT_EQ(copy->originX, 1.5);
    EXPECT_EQ(copy->originY, -2.5);
    EXPECT_EQ(copy->rotation, 0.25);
    EXPECT_EQ(GetImageHeader(copy.get())->biXPelsPerMeter, 7800);
    EXPECT_EQ(GetImageHeader(copy.get())->biYPelsPerMeter, 11778);
}

TEST(PageImage, PlacementFollowsCropsAndTurns) {
    ImagePtr root = MakeImage(10, 20, kKindBilevel);
    root->tag = 5;
    ImagePtr crop = MakeImage(2, 2, kKindBilevel);
    // The root has a zero origin, so the crop's origin is just the offset given. The tag is passed
    // on from parent to child in the same call.
    UpdateImagePlacement(root.get(), crop.get(), -3, -4, 0.0);
    EXPECT_DOUBLE_EQ(crop->originX, -3);
    EXPECT_DOUBLE_EQ(crop->originY, -4);
    EXPECT_EQ(crop->tag, 5);
    ImagePtr turned = MakeImage(2, 2, kKindBilevel);
    // The turn is applied to the crop's existing origin before the offset of 20 is added, which
    // takes y from 3 to 23. The checks allow a tolerance because the cosine of M_PI / 2 is not
    // exactly zero in floating point.
    UpdateImagePlacement(crop.get(), turned.get(), 0, 20, M_PI / 2);
    // (x, y) = (-3, -4) turned a quarter: (cos·x + sin·y, cos·y − sin·x) = (-4, 3), then offset.
    EXPECT_NEAR(turned->originX, -4, 1e-12);
    EXPECT_NEAR(turned->originY, 23, 1e-12);
    EXPECT_NEAR(turned->rotation, M_PI / 2, 1e-12);
}

TEST(ImageShell, GrowsBy128AndOwnsItsPages) {
    TImageShell* shell = NewImageShell();
    ASSERT_TRUE(shell);
    EXPECT_EQ(GetShellCount(shell), 0);
    EXPECT_EQ(shell->capacity, 0);
    // The 129th page is the first that does not fit in 128 places, so the last pass of the loop
    // sees the capacity step to 256.
    for (int i = 0; i < 129; ++i) {
        TPageImage* page = NewImage();
        ASSERT_EQ(CreateImage(page, 1, 1, kKindBilevel), 0);
        page->tag = i;
        ASSERT_EQ(PutInShell(shell, page), 0);
        // Only the outer record is freed here. FreeImage would also release the pixel block that
        // the shell now owns.
        std::free(page); // the block went to the shell
        EXPECT_EQ(shell->capacity, i < 128 ? 128 : 256);
    }
    EXPECT_EQ(GetShellCount(shell), 129);
    EXPECT_EQ(GetShellImage(shell, 128)->tag, 128);
    // The request for 10 is far below the 256 places already there, and it succeeds without
    // changing them.
    EXPECT_EQ(AddImage(shell, 10), 0); // never shrinks
    EXPECT_EQ(shell->capacity, 256);
    FreeImageShell(shell);
}

TEST(ImageHandle, HeapSlotLifecycle) {
    TImageHandle handle = NewImageHandle();
    ASSERT_TRUE(handle);
    EXPECT_FALSE(ImageHandleHasImage(handle));
    TBitmapInfoHeader* header = nullptr;
    uint8_t* bits = nullptr;
    // With an empty slot, the calls that need an image must return -1 and not follow the null page
    // pointer.
    EXPECT_EQ(GetHandleHeader(handle, &header), -1);
    EXPECT_EQ(GetHandleBits(handle, &bits), -1);
    EXPECT_EQ(InvertHandleImage(handle), -1);
    *handle = CreateBlankImage(4, 9);
    ASSERT_TRUE(ImageHandleHasImage(handle));
    EXPECT_EQ(GetHandleHeader(handle, &header), 0);
    EXPECT_EQ(header->biWidth, 9);
    EXPECT_EQ(GetHandleBits(handle, &bits), 0);
    EXPECT_EQ(bits, (*handle)->bits);
    // Clears all four rows with their padding, so the inversion must give 0xFF in the first byte.
    std::memset(bits, 0, (*handle)->stride * 4);
    EXPECT_EQ(InvertHandleImage(handle), 0);
    EXPECT_EQ(bits[0], 0xFF);
    // Takes the address of the handle so that it can set it to null. That is why the second call
    // finds nothing to free and returns -1.
    EXPECT_EQ(FreeImageHandle(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(FreeImageHandle(&handle), -1);
    EXPECT_FALSE(ImageHandleHasImage(nullptr));
}

TEST(ImageLibMessage, LevelsPrefixesAndVerbosity) {
    EXPECT_STREQ(ImageLibLevelPrefix(1), "**** ");
    EXPECT_STREQ(ImageLibLevelPrefix(2), " *** ");
    EXPECT_STREQ(ImageLibLevelPrefix(3), "  ** ");
    // Level 7 stands for the levels above 3, which have no longer prefix of their own.
    EXPECT_STREQ(ImageLibLevelPrefix(7), "   * ");
    // Holds only if earlier tests in the same run have put back any verbosity they changed.
    EXPECT_EQ(GetImageLibVerbosity(), 1);

    // The default handler's exact text on the error stream.
    fflush(stderr);
    char path[] = "/tmp/bv_imagelib_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const int saved = dup(2);
    dup2(fd, 2);
    // The handler adds the prefix, the routine with a colon and the final full stop; with a null
    // routine the name and colon are left out. The level 3 message must leave no trace at
    // verbosity 1.
    ImageLibMessage("Invert", 1, "Image type %s", "not handled");
    ImageLibMessage(nullptr, 1, "plain");
    ImageLibMessage("Rotate", 3, "not shown at verbosity %d", 1);
    // Flushed while descriptor 2 still points to the file; otherwise buffered text would end up on
    // the restored stream. No assertion stands between the two dup2 calls, so no failure can
    // return with the stream redirected.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    char text[256] = {};
    // The duplicated descriptor shares its file position with fd, so after the writes it stands at
    // the end and has to be moved back before reading.
    lseek(fd, 0, SEEK_SET);
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    unlink(path);
    // Checked only after the file is closed and removed, so a failure here leaves nothing behind.
    ASSERT_GT(n, 0);
    EXPECT_STREQ(text, "**** Invert: Image type not handled.\n**** plain.\n");
}

TEST(ImageLibMessage, FatalHandlerCanBeRouted) {
    // Static, because the lambda must capture nothing to convert to a plain function pointer.
    static std::string seen;
    auto previous = SetImageLibFatalHandler(
        [](const char* routine, const char* text) { seen = std::string(routine) + "|" + text; });
    ImageLibFatal("AddImage", "Out of memory");
    // The old handler returns before the check, and the second half of the test relies on it to
    // produce the default text.
    SetImageLibFatalHandler(previous);
    EXPECT_EQ(seen, "AddImage|Out of memory");

    // The default handler reports and returns: the program (and its open scores) lives on.
    testing::internal::CaptureStderr();
    ImageLibFatal("PutInShell", "Out of memory");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PutInShell: Out of memory.\n");
}
