/*
 * Builds page images from packed bitmaps along two paths with the same core: map the bit count to
 * an image kind, let CreateImage allocate, copy the rows, then invert when the palette puts the
 * darker colour first. One path takes separate pointers and relies on the caller for the row
 * bytes; the other takes a whole block and measures it before allocating. CreateHandleFromDib sits
 * on the block path and adds the handle slot and the normalisation.
 */
#include "images/Dib.h"

#include "images/ImageOps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace images {

namespace {

int KindOfBitCount(int bitCount) {
    switch (bitCount) {
    case 1:
        return kKindBilevel;
    case 4:
        return kKindGrey4;
    case 8:
        return kKindPalette8;
    case 24:
        return kKindRgb;
    default:
        return -1;
    }
}

int Brightness(const TRgbQuad& q) {
    return q.rgbBlue + q.rgbGreen + q.rgbRed;
}

// Only 1-bit and 8-bit pixels can be complemented; the other kinds keep their values.
void InvertWhenDarkFirst(TPageImage* image, const TRgbQuad* palette, bool eightBitToo) {
    const int bitCount = GetImageBitCount(image);
    if (!palette || !(bitCount == 1 || (eightBitToo && bitCount == 8)))
        return;
    // Strictly darker: two entries of equal brightness leave the pixels alone.
    if (Brightness(palette[0]) < Brightness(palette[1]))
        Invert(image);
}

} // namespace

TPageImage* CreateImageFromDib(const TBitmapInfoHeader* header, const TRgbQuad* palette,
                               const uint8_t* bits) {
    if (!header || !bits)
        return nullptr;
    const int kind = KindOfBitCount(header->biBitCount);
    if (kind < 0 || header->biWidth <= 0 || header->biHeight <= 0)
        return nullptr;
    TPageImage* image = NewImage();
    if (!image)
        return nullptr;
    if (CreateImage(image, header->biHeight, header->biWidth, kind) != kImageOk) {
        std::free(image);
        return nullptr;
    }
    SetImagePelsPerMeterX(image, header->biXPelsPerMeter);
    SetImagePelsPerMeterY(image, header->biYPelsPerMeter);
    std::memcpy(image->bits, bits, static_cast<size_t>(image->stride) * header->biHeight);
    InvertWhenDarkFirst(image, palette, true);
    return image;
}

TPageImage* DibToImage(const TBitmapInfoHeader* header, const TRgbQuad* palette, const uint8_t* bits) {
    return CreateImageFromDib(header, palette, bits);
}

int CreateImageFromGlobalDib(const std::vector<uint8_t>& block, TPageImage* image) {
    if (!image || block.size() < sizeof(TBitmapInfoHeader))
        return kImageNoMemory;
    TBitmapInfoHeader header;
    std::memcpy(&header, block.data(), sizeof header);
    const int kind = KindOfBitCount(header.biBitCount);
    // A negative height marks rows stored top-down and is accepted, but INT32_MIN has no positive
    // counterpart for std::abs. biSize may be larger than the struct, because the palette is
    // located by biSize and not by the struct's size.
    if (kind < 0 || header.biSize < sizeof header || header.biSize > block.size() || header.biWidth <= 0 ||
        header.biHeight == 0 || header.biHeight == INT32_MIN)
        return kImageNoMemory;
    uint64_t paletteLength = 0;
    if (header.biBitCount <= 8) {
        // A biClrUsed of 0 stands for the full table: 2, 16 or 256 entries for 1, 4 or 8 bits.
        paletteLength = header.biClrUsed ? header.biClrUsed : (1u << header.biBitCount);
        if (paletteLength > 256)
            return kImageNoMemory;
    }
    const int height = std::abs(header.biHeight);
    const uint64_t paletteEnd = header.biSize + paletteLength * sizeof(TRgbQuad);
    const uint64_t stride = ImageStrideFor(header.biWidth, header.biBitCount);
    // The palette's end is tested first so that the unsigned subtraction cannot wrap. With a
    // 40-byte header, two 4-byte colours and 100 rows of 4 bytes, the rows start at 48 and the
    // block needs at least 448 bytes.
    if (stride == 0 || paletteEnd > block.size() || stride * height > block.size() - paletteEnd)
        return kImageNoMemory;
    if (CreateImage(image, height, header.biWidth, kind) != kImageOk)
        return kImageNoMemory;
    // Clamped before the cast, since a negative or huge header value must not reach the int
    // conversion unchecked; 3937 dots per metre become 100 per inch.
    SetImageResolutionX(
        image, static_cast<int>(std::clamp(header.biXPelsPerMeter * kMetresPerInch + 0.5, 0.0, 1e6)));
    SetImageResolutionY(
        image, static_cast<int>(std::clamp(header.biYPelsPerMeter * kMetresPerInch + 0.5, 0.0, 1e6)));
    std::memcpy(image->bits, block.data() + paletteEnd, stride * height);
    // Rows are held bottom-up, so a top-down source is turned over once it has been copied.
    if (header.biHeight < 0)
        ReverseRows(image);
    if (paletteLength >= 2) {
        TRgbQuad palette[2];
        std::memcpy(palette, block.data() + header.biSize, sizeof palette);
        // Passing false leaves 8-bit pixels as they came; CreateImageFromDib inverts those too.
        InvertWhenDarkFirst(image, palette, false);
    }
    return kImageOk;
}

TPageImage* NewImageFromGlobalDib(const std::vector<uint8_t>& block) {
    TPageImage* image = NewImage();
    if (image && CreateImageFromGlobalDib(block, image) != kImageOk) {
        std::free(image);
        return nullptr;
    }
    return image;
}

// When no image can be made, the slot stays allocated and holds null.
int CreateHandleFromDib(int height, int width, const TBitmapInfoHeader* header, size_t length,
                        TImageHandle* handle) {
    if (!handle)
        return kImageNoMemory;
    *handle = NewImageHandle();
    if (!*handle)
        return kImageNoMemory;
    TPageImage* image = nullptr;
    if (header) {
        // The header's own fields are checked against the bytes the caller really has, never trusted.
        const auto* start = reinterpret_cast<const uint8_t*>(header);
        image = NewImageFromGlobalDib(std::vector<uint8_t>(start, start + length));
    } else {
        image = CreateBlankImage(height, width);
        if (image)
            std::memset(image->bits, 0, static_cast<size_t>(image->stride) * height);
    }
    **handle = image;
    if (!image)
        return kImageNoMemory;
    NormalizeBinaryImage(*handle, nullptr);
    return kImageOk;
}

} // namespace images
