#pragma once
// The page-image record and its bitmap block.
//
// The page-image library is plain C style: free functions over record pointers, blocks from the C
// allocator, integer result codes and no exceptions. Result codes: 0 success, -1 memory short or a
// missing object, -4 a pixel kind (or operation) not handled, -5 a file that cannot be created.
//
// Kind-0 (1-bit) images come in two polarities. File polarity: a set bit is ink (what the readers and
// ThresholdImage produce and the writers expect). Normalised polarity: set bits are the majority colour,
// so on a page ink is clear (what NormalizeBinaryImage produces, what a CGear holds and recognition reads).
#include "services/Units.h"

#include <cstdint>

namespace images {

// Result codes shared by the library.
enum : int {
    kImageOk = 0,
    kImageNoMemory = -1,     // memory short, or nothing to work on
    kImageBadKind = -4,      // pixel kind not handled
    kImageNotCreatable = -5, // output file cannot be created
};

// Pixel kinds.
enum : int {
    kKindBilevel = 0,  // 1 bit, rows packed most significant bit first
    kKindGrey = 1,     // 8 bits, 0 black .. 255 white
    kKindRgb = 2,      // 24 bits, blue, green, red
    kKindPalette8 = 3, // 8 bits with a palette of its own
    kKindGrey4 = 4,    // 4 bits, 16 grey steps
};

// The standard 40-byte bitmap information header, stored little-endian as on disk.
struct TBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight; // positive: rows stored bottom-up
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(TBitmapInfoHeader) == 40);

// A palette entry.
struct TRgbQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(TRgbQuad) == 4);

// One page image. The record owns `block`: the header, then the palette, then the pixel rows.
struct TPageImage {
    uint8_t* block;  // header + palette + rows, from malloc
    uint8_t* bits;   // first byte of the rows (the bottom row)
    uint32_t stride; // bytes per row, a multiple of 4
    uint8_t* topRow; // bits + (height - 1) * stride
    int32_t tag;     // carried unchanged by copies, crops and rotations; never interpreted
    double originX;  // the root image's top-left corner in this image's pixels
    double originY;  //   (y grows downwards)
    double rotation; // radians turned since the root image, counter-clockwise positive
};

// A variable holding a page-image pointer, passed by address.
using TImageHandle = TPageImage**;

// Pixels per metre of a new image (reads as 200 dpi).
inline constexpr int32_t kDefaultPelsPerMeter = 7800;
// The dpi accessors' whole-number factor between dots per inch and pixels per metre.
inline constexpr int32_t kPelsPerMeterPerDpi = 39;
// The exact factor, used by the handle setters and the scan paths.
inline constexpr double kExactPelsPerMeterPerDpi = kInchesPerMetre;
// Largest pixel block the library allocates; anything larger counts as memory short.
inline constexpr uint64_t kMaxImageBytes = 512ull << 20;

// Bytes per row for a width and bit count (0 when it does not fit 32 bits).
uint32_t ImageStrideFor(int64_t width, int bitCount);

// Creation and release.
TPageImage* NewImage();
int CreateImage(TPageImage* image, int height, int width, int kind);
TPageImage* CreateBlankImage(int height, int width);
void FreeImageData(TPageImage* image);
void FreeImage(TPageImage* image);
int CopyImage(TPageImage* destination, const TPageImage* source);

// Accessors.
TBitmapInfoHeader* GetImageHeader(const TPageImage* image);
TRgbQuad* GetImagePalette(const TPageImage* image);
int GetImagePaletteSize(const TPageImage* image); // entries stored in the block
uint8_t* GetImageBits(const TPageImage* image);
uint32_t GetImageStride(const TPageImage* image);
int GetImageWidth(const TPageImage* image);
int GetImageHeight(const TPageImage* image);
void GetImageSize(const TPageImage* image, int* width, int* height);
uint8_t* GetImageRow(const TPageImage* image, int y); // row y counted from the top
long GetImageRowStep(const TPageImage* image);        // address step to the row below
int GetImageBitCount(const TPageImage* image);
int GetImageKind(const TPageImage* image);
int GetImageResolutionX(const TPageImage* image);
int GetImageResolutionY(const TPageImage* image);
void SetImageResolutionX(TPageImage* image, int dpi);
void SetImageResolutionY(TPageImage* image, int dpi);
void SetImagePelsPerMeterX(TPageImage* image, int32_t pelsPerMeter);
void SetImagePelsPerMeterY(TPageImage* image, int32_t pelsPerMeter);

// Keeps the destination pointing at the root image after a crop or rotation of the source.
void UpdateImagePlacement(const TPageImage* source, TPageImage* destination, double dx, double dy,
                          double angle);

// Image handles.
bool ImageHandleHasImage(TImageHandle handle);
int GetHandleHeader(TImageHandle handle, TBitmapInfoHeader** header);
int GetHandleBits(TImageHandle handle, uint8_t** bits);
int InvertHandleImage(TImageHandle handle);
TImageHandle NewImageHandle(); // a heap slot holding no image, or none
int FreeImageHandle(TImageHandle* handle);
int GetHandleResolution(TImageHandle handle, int32_t* x, int32_t* xDivisor, int32_t* y, int32_t* yDivisor,
                        int* unit);
int SetHandleResolution(TImageHandle handle, int32_t x, int32_t xDivisor, int32_t y, int32_t yDivisor,
                        int unit);
int32_t DpiToPelsPerMeter(double dpi);

// Units of the handle resolution routines.
enum : int { kResolutionPerMeter = 2, kResolutionPerInch = 3 };

} // namespace images
