/*
 * Manages page images, each a small record pointing at one allocated block that holds a bitmap
 * header, a palette and the pixel rows, bottom row first. CreateImage lays out the block and sets
 * the record's pointers into it; the accessors work from those pointers and the header. The kind
 * is not stored but worked out from bit count and palette. The handle functions add one more level
 * of pointer and check it before they pass the call on.
 */
#include "images/PageImage.h"

#include "images/ImageOps.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace images {

namespace {

constexpr uint32_t kHeaderSize = sizeof(TBitmapInfoHeader);

// Gives 0 for an unknown kind, which CreateImage turns into kImageBadKind.
int BitCountOfKind(int kind) {
    switch (kind) {
    case kKindBilevel:
        return 1;
    case kKindGrey:
    case kKindPalette8:
        return 8;
    case kKindRgb:
        return 24;
    case kKindGrey4:
        return 4;
    default:
        return 0;
    }
}

int PaletteLengthOfKind(int kind) {
    switch (kind) {
    case kKindBilevel:
        return 2;
    case kKindGrey:
    case kKindPalette8:
        return 256;
    case kKindGrey4:
        return 16;
    default:
        return 0;
    }
}

void SetQuad(TRgbQuad& q, uint8_t v) {
    q = {v, v, v, 0};
}

} // namespace

// Rounds a row up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
// words, so 32 bytes. 0 means bad input or a stride beyond 32 bits.
uint32_t ImageStrideFor(int64_t width, int bitCount) {
    if (width < 0 || bitCount <= 0)
        return 0;
    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    return stride > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(stride);
}

TPageImage* NewImage() {
    return static_cast<TPageImage*>(std::calloc(1, sizeof(TPageImage)));
}

// Fills in an existing record. A block it already points at is forgotten, not freed, so the caller
// releases that first. On success the pixels are still uninitialised; on any failure after the
// kind and null checks the record is left without a block.
int CreateImage(TPageImage* image, int height, int width, int kind) {
    const int bitCount = BitCountOfKind(kind);
    if (bitCount == 0)
        return kImageBadKind;
    if (!image)
        return kImageNoMemory;
    image->block = nullptr;
    image->bits = nullptr;
    image->topRow = nullptr;
    image->stride = 0;
    if (width <= 0 || height <= 0)
        return kImageNoMemory;
    const uint32_t stride = ImageStrideFor(width, bitCount);
    // Multiplied in 64 bits so that a huge page cannot wrap round and slip under the size limit.
    const uint64_t rowBytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (stride == 0 || rowBytes > kMaxImageBytes)
        return kImageNoMemory;
    const int paletteLength = PaletteLengthOfKind(kind);
    const size_t paletteBytes = static_cast<size_t>(paletteLength) * sizeof(TRgbQuad);
    auto* block = static_cast<uint8_t*>(std::malloc(kHeaderSize + paletteBytes + rowBytes));
    if (!block)
        return kImageNoMemory;

    TBitmapInfoHeader header{};
    header.biSize = kHeaderSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(bitCount);
    header.biCompression = 0;
    header.biSizeImage = static_cast<uint32_t>(rowBytes);
    header.biXPelsPerMeter = kDefaultPelsPerMeter;
    header.biYPelsPerMeter = kDefaultPelsPerMeter;
    header.biClrUsed = static_cast<uint32_t>(paletteLength);
    header.biClrImportant = static_cast<uint32_t>(paletteLength);
    std::memcpy(block, &header, kHeaderSize);

    auto* palette = reinterpret_cast<TRgbQuad*>(block + kHeaderSize);
    // In a bilevel image a clear bit is white and a set bit black. A palette image starts with the
    // same grey ramp as a grey one, so GetImageKind reports it as grey until an entry is changed.
    switch (kind) {
    case kKindBilevel:
        SetQuad(palette[0], 255);
        SetQuad(palette[1], 0);
        break;
    case kKindGrey:
    case kKindPalette8:
        for (int i = 0; i < 256; ++i)
            SetQuad(palette[i], static_cast<uint8_t>(i));
        break;
    case kKindGrey4:
        // 17 * i spreads 16 levels over the full range: 0 gives 0, 15 gives 255.
        for (int i = 0; i < 16; ++i)
            SetQuad(palette[i], static_cast<uint8_t>(17 * i));
        break;
    default:
        break;
    }

    image->block = block;
    image->bits = block + kHeaderSize + paletteBytes;
    image->stride = stride;
    // The top row is stored last: with height 3 and stride 4 it starts 8 bytes into the pixels.
    image->topRow = image->bits + static_cast<size_t>(height - 1) * stride;
    image->tag = 0;
    image->originX = 0.0;
    image->originY = 0.0;
    image->rotation = 0.0;
    return kImageOk;
}

TPageImage* CreateBlankImage(int height, int width) {
    TPageImage* image = NewImage();
    if (!image)
        return nullptr;
    if (CreateImage(image, height, width, kKindBilevel) != kImageOk) {
        // A failed CreateImage leaves no block, so only the record has to go.
        std::free(image);
        return nullptr;
    }
    // A blank page is white: clear bits are the palette's white, and malloc leaves whatever was there.
    std::memset(image->bits, 0, static_cast<size_t>(image->stride) * static_cast<size_t>(height));
    return image;
}

// Releases the block but keeps the record, which can be filled again. A second call does no harm,
// since the pointer is null by then.
void FreeImageData(TPageImage* image) {
    if (!image)
        return;
    std::free(image->block);
    image->block = nullptr;
    image->bits = nullptr;
    image->topRow = nullptr;
    image->stride = 0;
}

void FreeImage(TPageImage* image) {
    if (!image)
        return;
    FreeImageData(image);
    std::free(image);
}

// Overwrites the destination's pointers through CreateImage, so a block it held must be freed
// beforehand. An image of unknown kind is refused there with kImageBadKind.
int CopyImage(TPageImage* destination, const TPageImage* source) {
    if (!source || !source->block)
        return kImageNoMemory;
    const int kind = GetImageKind(source);
    const int rc = CreateImage(destination, GetImageHeight(source), GetImageWidth(source), kind);
    if (rc != kImageOk)
        return rc;
    // One copy covers all rows; this relies on the source stride being the one ImageStrideFor
    // gives for its width and bit count, as the destination's is.
    std::memcpy(destination->bits, source->bits,
                static_cast<size_t>(source->stride) * static_cast<size_t>(GetImageHeight(source)));
    const TBitmapInfoHeader* sh = GetImageHeader(source);
    // A zero biClrUsed stands for the full table, for instance 16 entries at 4 bits. 24-bit images
    // have no palette to copy.
    if (sh->biBitCount <= 8) {
        // Both blocks hold the palette length of the kind, so the copy stays inside either.
        int entries = sh->biClrUsed ? static_cast<int>(sh->biClrUsed) : (1 << sh->biBitCount);
        const int room = std::min(GetImagePaletteSize(source), GetImagePaletteSize(destination));
        entries = std::min(entries, room);
        std::memcpy(GetImagePalette(destination), GetImagePalette(source), entries * sizeof(TRgbQuad));
    }
    destination->originX = source->originX;
    destination->originY = source->originY;
    destination->rotation = source->rotation;
    destination->tag = source->tag;
    SetImageResolutionX(destination, GetImageResolutionX(source));
    SetImageResolutionY(destination, GetImageResolutionY(source));
    return kImageOk;
}

// Null for a record without a block as well, so the resolution functions, which use the result
// directly, need an image that has one.
TBitmapInfoHeader* GetImageHeader(const TPageImage* image) {
    return image ? reinterpret_cast<TBitmapInfoHeader*>(image->block) : nullptr;
}

TRgbQuad* GetImagePalette(const TPageImage* image) {
    return image && image->block ? reinterpret_cast<TRgbQuad*>(image->block + kHeaderSize) : nullptr;
}

// Measured from the gap between header and pixels, not from biClrUsed, so it tells what the block
// really has room for: 8 bytes give 2 entries.
int GetImagePaletteSize(const TPageImage* image) {
    if (!image || !image->block)
        return 0;
    return static_cast<int>((image->bits - image->block - kHeaderSize) / sizeof(TRgbQuad));
}

uint8_t* GetImageBits(const TPageImage* image) {
    return image ? image->bits : nullptr;
}
uint32_t GetImageStride(const TPageImage* image) {
    return image ? image->stride : 0;
}
int GetImageWidth(const TPageImage* image) {
    return image && image->block ? GetImageHeader(image)->biWidth : 0;
}
int GetImageHeight(const TPageImage* image) {
    return image && image->block ? GetImageHeader(image)->biHeight : 0;
}

void GetImageSize(const TPageImage* image, int* width, int* height) {
    if (width)
        *width = GetImageWidth(image);
    if (height)
        *height = GetImageHeight(image);
}

// Row 0 is the top one and y grows downwards, hence the subtraction. The offset is computed in
// signed arithmetic, and neither y nor the image is checked.
uint8_t* GetImageRow(const TPageImage* image, int y) {
    return image->topRow - static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(image->stride);
}

// Added to a row pointer, this leads to the next row down the page. The cast comes before the
// minus because negating the unsigned stride would wrap to a large positive number.
long GetImageRowStep(const TPageImage* image) {
    return -static_cast<long>(image->stride);
}

int GetImageBitCount(const TPageImage* image) {
    return image && image->block ? GetImageHeader(image)->biBitCount : 0;
}

// An 8-bit image counts as grey only if each entry i is exactly (i, i, i); a single changed entry
// makes it kKindPalette8. Editing the palette can therefore change the kind.
int GetImageKind(const TPageImage* image) {
    if (!image || !image->block)
        return kImageBadKind;
    switch (GetImageBitCount(image)) {
    case 1:
        return kKindBilevel;
    case 4:
        return kKindGrey4;
    case 24:
        return kKindRgb;
    case 8: {
        // A shorter table cannot be the full ramp, and the loop below would read past its end into
        // the pixels.
        if (GetImagePaletteSize(image) < 256)
            return kKindPalette8;
        const TRgbQuad* palette = GetImagePalette(image);
        for (int i = 0; i < 256; ++i) {
            const TRgbQuad& q = palette[i];
            if (q.rgbBlue != i || q.rgbGreen != i || q.rgbRed != i)
                return kKindPalette8;
        }
        return kKindGrey;
    }
    default:
        return kImageBadKind;
    }
}

// The fraction of a dpi is dropped, so reading a resolution and setting it again can lower the
// header value slightly.
int GetImageResolutionX(const TPageImage* image) {
    return GetImageHeader(image)->biXPelsPerMeter / kPelsPerMeterPerDpi;
}
int GetImageResolutionY(const TPageImage* image) {
    return GetImageHeader(image)->biYPelsPerMeter / kPelsPerMeterPerDpi;
}
// Resolutions come from files; one too large for the header saturates instead of wrapping.
static int32_t DpiTimes39(int dpi) {
    const int64_t v = static_cast<int64_t>(dpi) * kPelsPerMeterPerDpi;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
void SetImageResolutionX(TPageImage* image, int dpi) {
    GetImageHeader(image)->biXPelsPerMeter = DpiTimes39(dpi);
}
void SetImageResolutionY(TPageImage* image, int dpi) {
    GetImageHeader(image)->biYPelsPerMeter = DpiTimes39(dpi);
}
void SetImagePelsPerMeterX(TPageImage* image, int32_t pelsPerMeter) {
    GetImageHeader(image)->biXPelsPerMeter = pelsPerMeter;
}
void SetImagePelsPerMeterY(TPageImage* image, int32_t pelsPerMeter) {
    GetImageHeader(image)->biYPelsPerMeter = pelsPerMeter;
}

// Turns the source origin by the angle, in radians, then shifts it by dx and dy; rotations add up.
// With origin (10, 0), a quarter turn and no shift the result is (0, -10). The old origin is read
// before anything is written, so source and destination may be the same record.
void UpdateImagePlacement(const TPageImage* source, TPageImage* destination, double dx, double dy,
                          double angle) {
    const double x = source->originX;
    const double y = source->originY;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    destination->rotation = source->rotation + angle;
    destination->originX = c * x + s * y + dx;
    destination->originY = c * y - s * x + dy;
    destination->tag = source->tag;
}

// Tests the handle and the record but not the block, so GetHandleHeader and GetHandleBits can
// succeed and still hand out null. The resolution functions test the block themselves.
bool ImageHandleHasImage(TImageHandle handle) {
    return handle && *handle;
}

int GetHandleHeader(TImageHandle handle, TBitmapInfoHeader** header) {
    if (!ImageHandleHasImage(handle))
        return kImageNoMemory;
    if (header)
        *header = GetImageHeader(*handle);
    return kImageOk;
}

int GetHandleBits(TImageHandle handle, uint8_t** bits) {
    if (!ImageHandleHasImage(handle))
        return kImageNoMemory;
    if (bits)
        *bits = GetImageBits(*handle);
    return kImageOk;
}

int InvertHandleImage(TImageHandle handle) {
    if (!ImageHandleHasImage(handle))
        return kImageNoMemory;
    // Every failure of Invert, an unsupported kind included, becomes the one code kImageNoMemory.
    return Invert(*handle) == kImageOk ? kImageOk : kImageNoMemory;
}

TImageHandle NewImageHandle() {
    return static_cast<TImageHandle>(std::calloc(1, sizeof(TPageImage*)));
}

// Frees the block, the record and the handle, then clears the caller's variable, so a second call
// returns an error instead of freeing twice. A handle without an image is accepted.
int FreeImageHandle(TImageHandle* handle) {
    if (!handle || !*handle)
        return kImageNoMemory;
    FreeImage(**handle);
    std::free(*handle);
    *handle = nullptr;
    return kImageOk;
}

// Reports the header values as fractions over 1, per metre. Each output may be null if the caller
// does not want it.
int GetHandleResolution(TImageHandle handle, int32_t* x, int32_t* xDivisor, int32_t* y, int32_t* yDivisor,
                        int* unit) {
    if (!ImageHandleHasImage(handle) || !(*handle)->block)
        return kImageNoMemory;
    const TBitmapInfoHeader* h = GetImageHeader(*handle);
    if (x)
        *x = h->biXPelsPerMeter;
    if (xDivisor)
        *xDivisor = 1;
    if (y)
        *y = h->biYPelsPerMeter;
    if (yDivisor)
        *yDivisor = 1;
    if (unit)
        *unit = kResolutionPerMeter;
    return kImageOk;
}

int SetHandleResolution(TImageHandle handle, int32_t x, int32_t xDivisor, int32_t y, int32_t yDivisor,
                        int unit) {
    if (!ImageHandleHasImage(handle) || !(*handle)->block)
        return kImageNoMemory;
    // A zero divisor would be a division fault; such a value carries no resolution.
    if (xDivisor == 0 || yDivisor == 0)
        return kImageOk;
    TPageImage* image = *handle;
    // Scanners report these values; the one quotient that leaves 32 bits (the lowest value over -1)
    // saturates instead of faulting.
    const auto quotient = [](int32_t value, int32_t divisor) {
        // Dividing in 64 bits lets -2147483648 / -1 give 2147483648, which is then clamped to
        // 2147483647.
        return static_cast<int32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(value) / divisor, INT32_MIN, INT32_MAX));
    };
    // With any other unit the resolution stays as it was and the call still succeeds.
    if (unit == kResolutionPerMeter) {
        SetImagePelsPerMeterX(image, quotient(x, xDivisor));
        SetImagePelsPerMeterY(image, quotient(y, yDivisor));
    } else if (unit == kResolutionPerInch) {
        // The quotient is cut to whole dpi before the conversion: 601 / 2 counts as 300.
        SetImagePelsPerMeterX(image, DpiToPelsPerMeter(quotient(x, xDivisor)));
        SetImagePelsPerMeterY(image, DpiToPelsPerMeter(quotient(y, yDivisor)));
    }
    return kImageOk;
}

int32_t DpiToPelsPerMeter(double dpi) {
    const double v = dpi * kExactPelsPerMeterPerDpi;
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    // Converting such a value, or one out of range, to an integer would be undefined.
    if (!(v > -2147483648.0 && v < 2147483647.0))
        return 0;
    return static_cast<int32_t>(v);
}

} // namespace images
