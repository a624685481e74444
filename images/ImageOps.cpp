/*
 * Works on the pixels of page images: inverts, thresholds, averages to grey, cuts out rectangles,
 * rescales and flips. Functions given a destination build it with CreateImage and return a result
 * code; those returning a page allocate its record themselves and give null on failure.
 * Thresholding is the common step: grey pixels below the level become set bits, and scaling a
 * bilevel page goes through a temporary grey image that is thresholded again. The only state kept
 * between calls is a lookup table for halving, built on first use.
 */
#include "images/ImageOps.h"

#include "images/BitRows.h"
#include "images/ImageLibMessage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace images {

namespace {

using bits::CopyBitRun;
using bits::GetBit;
using bits::SetBit;

// Both factors are widened before the product, which could overflow an int on a large page.
size_t RowsBytes(const TPageImage* image) {
    return static_cast<size_t>(image->stride) * static_cast<size_t>(GetImageHeight(image));
}

} // namespace

// Works in place and leaves the palette alone, so a second call restores the pixels. A bilevel
// page is flipped over its whole stride, padding bits included; a grey page only over its width.
// Other kinds are reported and left unchanged.
int Invert(TPageImage* image) {
    const int kind = GetImageKind(image);
    if (kind == kKindBilevel) {
        uint8_t* p = image->bits;
        for (size_t i = 0, n = RowsBytes(image); i < n; ++i)
            p[i] = static_cast<uint8_t>(~p[i]);
        return kImageOk;
    }
    if (kind == kKindGrey) {
        const int width = GetImageWidth(image);
        for (int y = 0, h = GetImageHeight(image); y < h; ++y) {
            uint8_t* row = GetImageRow(image, y);
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<uint8_t>(255 - row[x]);
        }
        return kImageOk;
    }
    ImageLibMessage("Invert", kMsgError, "Image type not handled");
    return kImageBadKind;
}

int InvertImage(TPageImage* image) {
    Invert(image);
    return kImageOk;
}

// The source must have 8 bits a pixel and must not be the destination, which is created before the
// source rows are read. The comparison is strict: at level 128 a grey of 127 sets its bit and 128
// leaves it clear, and level 0 sets nothing.
int ThresholdImage(TPageImage* destination, const TPageImage* source, int level) {
    if (!source || !source->block || GetImageBitCount(source) != 8)
        return kImageBadKind;
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    const int rc = CreateImage(destination, height, width, kKindBilevel);
    if (rc != kImageOk)
        return rc;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = GetImageRow(source, y);
        uint8_t* dst = GetImageRow(destination, y);
        // The loop below only turns bits on, so the row has to start at zero; this also gives the
        // padding a fixed value.
        std::memset(dst, 0, destination->stride);
        for (int x = 0; x < width; ++x)
            if (src[x] < level)
                SetBit(dst, x);
    }
    SetImageResolutionX(destination, GetImageResolutionX(source));
    SetImageResolutionY(destination, GetImageResolutionY(source));
    return kImageOk;
}

// A page that is already bilevel counts as success and the level is ignored. On failure the
// original pixels are still in place, because the result is built separately and swapped in last.
int ThresholdImageInPlace(TPageImage* image, int level) {
    const int kind = GetImageKind(image);
    if (kind == kKindBilevel)
        return kImageOk;
    if (kind != kKindGrey)
        return kImageNoMemory;
    TPageImage result{};
    if (ThresholdImage(&result, image, level) != kImageOk)
        return kImageNoMemory;
    // ThresholdImage carries over only the resolution, so the placement fields and the tag are
    // copied here before the old record is overwritten.
    result.originX = image->originX;
    result.originY = image->originY;
    result.rotation = image->rotation;
    result.tag = image->tag;
    // The old pixels go first, since the assignment below overwrites the record that owns them.
    // After it the page owns the block of `result`, which therefore must not be freed here.
    FreeImageData(image);
    *image = result;
    return kImageOk;
}

// Builds a histogram, then picks the split whose two-level version correlates best with the page.
// With half the pixels at 50 and half at 200, every split from 50 to 199 scores 1, the lowest
// wins, and the level returned is 50 + 20 = 70. A page of one single grey has no variance, so
// split 0 stands and the level is 20.
int AutoThreshold(const TPageImage* image) {
    constexpr int kLevelOffset = 20; // the best split lies this far below the level ThresholdImage takes
    constexpr int kHighestLevel = 254;
    if (!image || !image->block || GetImageBitCount(image) != 8)
        return kLevelOffset;
    const int width = GetImageWidth(image);
    const int height = GetImageHeight(image);
    std::vector<double> counts(256, 0.0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = GetImageRow(image, y);
        for (int x = 0; x < width; ++x)
            counts[row[x]] += 1.0;
    }
    const double total = static_cast<double>(width) * height;
    double p[256];
    double mean = 0.0, second = 0.0;
    for (int i = 0; i < 256; ++i) {
        p[i] = counts[i] / total;
        mean += i * p[i];
        second += static_cast<double>(i) * i * p[i];
    }
    const double variance = second - mean * mean;

    // Correlation between the page and its two-level version at each split t; ties keep the lowest t.
    double p0 = 0.0, s0 = 0.0;
    int best = 0;
    double bestScore = 0.0;
    for (int t = 0; t < 256; ++t) {
        p0 += p[t];
        s0 += t * p[t];
        // Rounding in the running sum can push p0 slightly above 1; the clamp keeps the upper
        // share from going negative.
        const double p1 = std::max(0.0, 1.0 - p0);
        const double s1 = mean - s0;
        const double m0 = p0 > 0.0 ? s0 / p0 : 0.0;
        const double m1 = p1 > 0.0 ? s1 / p1 : 255.0;
        const double ey = m0 * p0 + m1 * p1;
        const double ey2 = m0 * m0 * p0 + m1 * m1 * p1;
        const double exy = m0 * s0 + m1 * s1;
        const double under = (ey2 - ey * ey) * variance;
        // A zero product means that the page or its two-level version is uniform, where
        // correlation is undefined; it scores 0 instead of dividing by zero.
        const double score = under > 0.0 ? (exy - ey * mean) / std::sqrt(under) : 0.0;
        if (t == 0 || score > bestScore) {
            best = t;
            bestScore = score;
        }
    }
    // The cap keeps greys 254 and 255 clear whatever split was chosen.
    return std::min(best + kLevelOffset, kHighestLevel);
}

// Takes the plain mean of the three channels, rounded down, so their order does not matter: 10, 20
// and 31 give 61 / 3 = 20.
int RgbToGrey(TPageImage* destination, const TPageImage* source) {
    if (GetImageKind(source) != kKindRgb)
        return kImageBadKind;
    const int width = GetImageWidth(source);
    const int height = GetImageHeight(source);
    const int rc = CreateImage(destination, height, width, kKindGrey);
    if (rc != kImageOk)
        return rc;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = GetImageRow(source, y);
        uint8_t* dst = GetImageRow(destination, y);
        for (int x = 0; x < width; ++x)
            dst[x] = static_cast<uint8_t>((src[3 * x] + src[3 * x + 1] + src[3 * x + 2]) / 3);
    }
    GetImageHeader(destination)->biXPelsPerMeter = GetImageHeader(source)->biXPelsPerMeter;
    GetImageHeader(destination)->biYPelsPerMeter = GetImageHeader(source)->biYPelsPerMeter;
    return kImageOk;
}

// Takes ownership of the source and frees it even when the result is null, so the caller must not
// use it afterwards.
TPageImage* ConvertToGrey(TPageImage* source) {
    TPageImage* grey = NewImage();
    if (grey && RgbToGrey(grey, source) != kImageOk) {
        // RgbToGrey can fail only up to its CreateImage call, before any pixels are written, so
        // just the record is released.
        std::free(grey);
        grey = nullptr;
    }
    FreeImage(source);
    return grey;
}

namespace {

// The set bits of eight bytes. std::popcount calls a library routine on the baseline instruction set, once
// per byte here, which made this count a twentieth of a whole page's recognition.
inline uint64_t CountSetBits64(uint64_t v) {
    // Counts within ever wider fields: first bit pairs, then groups of four, then bytes. A byte of
    // 0xFF becomes 0xAA, then 0x44, then 8. The final multiplication adds the eight byte counts
    // into the top byte, where the maximum of 64 fits.
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return (v * 0x0101010101010101u) >> 56;
}

} // namespace

double GetSetBitRatio(const TPageImage* image) {
    if (!image || !image->block)
        return 0.0;
    const int height = GetImageHeight(image);
    // Only whole bytes are counted: a width of 20 uses 2 bytes, or 16 pixels, and ignores the last
    // 4. A page narrower than 8 pixels still counts one full byte.
    const int bytes = std::max(1, GetImageWidth(image) / 8);
    uint64_t set = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = GetImageRow(image, y);
        int i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t word;
            // Copying into the word allows a row to start at any alignment, and byte order does
            // not affect a count of bits.
            std::memcpy(&word, row + i, sizeof word);
            set += CountSetBits64(word);
        }
        for (; i < bytes; ++i)
            set += std::popcount(static_cast<unsigned>(row[i]));
    }
    const double counted = 8.0 * bytes * height;
    return counted > 0 ? static_cast<double>(set) / counted : 0.0;
}

void NormalizeBinaryImage(TImageHandle handle, TImageHandle reference) {
    if (!ImageHandleHasImage(handle) || !(*handle)->block)
        return;
    TPageImage* image = *handle;
    // With a usable reference only its two palette entries are taken over; the function returns
    // before the ratio test, so the pixels are never inverted on this path.
    if (ImageHandleHasImage(reference) && (*reference)->block) {
        if (GetImagePaletteSize(image) >= 2 && GetImagePaletteSize(*reference) >= 2) {
            GetImagePalette(image)[0] = GetImagePalette(*reference)[0];
            GetImagePalette(image)[1] = GetImagePalette(*reference)[1];
        }
        return;
    }
    if (GetImageBitCount(image) != 1)
        return;
    // Makes set bits the majority: a ratio of 0.05 becomes 0.95, while exactly 0.5 is left alone.
    // Repeating the call does not invert the page back.
    if (GetSetBitRatio(image) < 0.5)
        Invert(image);
    TRgbQuad* palette = GetImagePalette(image);
    palette[0] = {255, 255, 255, 0};
    palette[1] = {0, 0, 0, 0};
}

int BinarizeImage(TImageHandle handle, int level) {
    if (!ImageHandleHasImage(handle))
        return kImageNoMemory;
    // Has to be read before thresholding, which makes every page bilevel. A page that was bilevel
    // on entry keeps its bits and palette untouched.
    const bool wasBilevel = GetImageBitCount(*handle) == 1;
    if (ThresholdImageInPlace(*handle, level) != kImageOk)
        return kImageNoMemory;
    if (!wasBilevel)
        NormalizeBinaryImage(handle, nullptr);
    return kImageOk;
}

int CopyImageRectBits(TPageImage* destination, const TPageImage* source, int x, int y, int width,
                      int height) {
    // RGB is refused because the row copy below takes one byte per pixel for anything that is not
    // bilevel.
    const int kind = GetImageKind(source);
    if (kind != kKindBilevel && kind != kKindGrey)
        return kImageBadKind;
    // The rectangle must lie in the source; the callers clip, but a stray one must not read outside.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 ||
        x + static_cast<int64_t>(width) > GetImageWidth(source) ||
        y + static_cast<int64_t>(height) > GetImageHeight(source))
        return kImageNoMemory;
    const int rc = CreateImage(destination, height, width, kind);
    if (rc != kImageOk)
        return rc;
    for (int r = 0; r < height; ++r) {
        uint8_t* dst = GetImageRow(destination, r);
        const uint8_t* src = GetImageRow(source, y + r);
        // Clears the bits and bytes past the copied width, so the padding does not depend on what
        // the new block held.
        std::memset(dst, 0, destination->stride);
        if (kind == kKindBilevel)
            CopyBitRun(dst, src, x, width);
        else
            std::memcpy(dst, src + x, width);
    }
    SetImageResolutionX(destination, GetImageResolutionX(source));
    SetImageResolutionY(destination, GetImageResolutionY(source));
    // The offsets are negated because source pixel (x, y) becomes pixel (0, 0) of the copy.
    UpdateImagePlacement(source, destination, -x, -y, 0.0);
    return kImageOk;
}

// Clips the rectangle at the right and bottom edges only: on a page 1000 wide, x = 900 with width
// 200 yields 100 columns. A negative origin, or one past the edge, is then refused by
// CopyImageRectBits and gives null.
TPageImage* CopyImageRect(const TPageImage* image, int x, int y, int width, int height) {
    if (!image || !image->block)
        return nullptr;
    const int imageWidth = GetImageWidth(image);
    const int imageHeight = GetImageHeight(image);
    if (static_cast<int64_t>(x) + width >= imageWidth)
        width = imageWidth - x;
    if (static_cast<int64_t>(y) + height >= imageHeight)
        height = imageHeight - y;
    TPageImage* copy = NewImage();
    if (!copy)
        return nullptr;
    if (CopyImageRectBits(copy, image, x, y, width, height) != kImageOk) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

namespace {

// Exact halving: a pair of source bytes (upper row, lower row) gives four output greys, packed from the
// low byte up, each floor(255 * clear / 4) over its 2 x 2 block.
const uint32_t* HalvingTable() {
    static std::vector<uint32_t> table;
    static std::once_flag once;
    // Threads that arrive during the first build wait for it to finish. Afterwards the table is
    // only read, so the returned pointer needs no lock.
    std::call_once(once, [] {
        table.resize(65536);
        for (unsigned upper = 0; upper < 256; ++upper)
            for (unsigned lower = 0; lower < 256; ++lower) {
                uint32_t packed = 0;
                for (int k = 0; k < 4; ++k) {
                    // The leftmost pixel is the highest bit, so k = 0 takes bits 7 and 6 and ends
                    // up in the low byte of the entry.
                    const int shift = 6 - 2 * k;
                    const int set =
                        std::popcount((upper >> shift) & 3u) + std::popcount((lower >> shift) & 3u);
                    // The five possible greys, for 0 to 4 set bits, are 255, 191, 127, 63 and 0.
                    packed |= static_cast<uint32_t>(255 * (4 - set) / 4) << (8 * k);
                }
                table[(upper << 8) | lower] = packed;
            }
    });
    return table.data();
}

// The caller must pass exactly half the source size, rounded down; that keeps row 2 * i + 1 inside
// the page and drops an odd last row or column.
void HalveIntoGrey(const TPageImage* image, TPageImage* grey, int width, int height) {
    const uint32_t* table = HalvingTable();
    const int wholeBytes = GetImageWidth(image) / 8;
    // One source byte yields four output pixels, and the table serves whole bytes only. At source
    // width 21 the output is 10 wide: the table fills 8 columns and the loop after it fills the
    // other 2 from pixels 16 to 19.
    const int tableColumns = std::min(width, wholeBytes * 4);
    for (int i = 0; i < height; ++i) {
        const uint8_t* upper = GetImageRow(image, 2 * i);
        const uint8_t* lower = GetImageRow(image, 2 * i + 1);
        uint8_t* out = GetImageRow(grey, i);
        int j = 0;
        for (int b = 0; j + 4 <= tableColumns; ++b, j += 4) {
            const uint32_t v = table[(upper[b] << 8) | lower[b]];
            out[j] = static_cast<uint8_t>(v);
            out[j + 1] = static_cast<uint8_t>(v >> 8);
            out[j + 2] = static_cast<uint8_t>(v >> 16);
            out[j + 3] = static_cast<uint8_t>(v >> 24);
        }
        for (; j < width; ++j) {
            const int set = GetBit(upper, 2 * j) + GetBit(upper, 2 * j + 1) + GetBit(lower, 2 * j) +
                            GetBit(lower, 2 * j + 1);
            out[j] = static_cast<uint8_t>(255 * (4 - set) / 4);
        }
    }
}

void AverageIntoGrey(const TPageImage* image, TPageImage* grey, int width, int height) {
    const int W = GetImageWidth(image);
    const int H = GetImageHeight(image);
    // Column j averages the source columns from colStart[j] up to colStart[j + 1]. Reducing 10
    // columns to 4 gives the starts 0, 2, 5, 7 and the end 10, so the boxes are 2, 3, 2 and 3 wide
    // and cover each column once.
    std::vector<int> colStart(width + 1);
    for (int j = 0; j < width; ++j)
        colStart[j] = static_cast<int>(static_cast<int64_t>(j) * W / width);
    colStart[width] = W;
    // Holds the set bits of each source column over the current band of rows, so an output pixel
    // needs only a sum over its columns.
    std::vector<uint32_t> columnCounts(W);
    int rowStart = 0;
    for (int i = 0; i < height; ++i) {
        int rowEnd = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(i + 1) * H / height, H));
        if (rowEnd <= rowStart)
            rowEnd = rowStart + 1;
        int first = rowStart;
        if (first >= H) { // enlarging past the last row: repeat it
            first = H - 1;
            rowEnd = H;
        }
        std::fill(columnCounts.begin(), columnCounts.end(), 0u);
        for (int y = first; y < rowEnd; ++y) {
            const uint8_t* row = GetImageRow(image, y);
            for (int b = 0; b * 8 < W; ++b) {
                if (!row[b])
                    continue;
                for (int k = 0; k < 8 && b * 8 + k < W; ++k)
                    columnCounts[b * 8 + k] += (row[b] >> (7 - k)) & 1u;
            }
        }
        const int rows = rowEnd - first;
        uint8_t* out = GetImageRow(grey, i);
        for (int j = 0; j < width; ++j) {
            int c0 = colStart[j];
            // When enlarging, neighbouring starts can be equal; each box still gets at least one
            // column, which also keeps `cells` from being zero.
            int c1 = std::max(colStart[j + 1], c0 + 1);
            if (c0 >= W) {
                c0 = W - 1;
                c1 = W;
            }
            uint64_t set = 0;
            for (int c = c0; c < c1; ++c)
                set += columnCounts[c];
            const uint64_t cells = static_cast<uint64_t>(rows) * (c1 - c0);
            // The quotient is cut before the subtraction, so greys round up here: 2 set bits of 6
            // give 255 - 85 = 170, and 1 of 4 gives 192 where the halving table has 191.
            out[j] = static_cast<uint8_t>(255 - 255 * set / cells);
        }
        rowStart = rowEnd;
    }
}

} // namespace

// Accepts bilevel pages only. The level decides how much ink survives: when halving, level 128
// sets an output pixel if at least 2 of its 4 source pixels are set, since that gives 127 or less,
// while level 192 needs only 1.
TPageImage* ScaleImage(const TPageImage* image, int width, int height, int level) {
    if (GetImageKind(image) != kKindBilevel || width <= 0 || height <= 0)
        return nullptr;
    TPageImage grey{};
    if (CreateImage(&grey, height, width, kKindGrey) != kImageOk)
        return nullptr;
    GetImageHeader(&grey)->biXPelsPerMeter = GetImageHeader(image)->biXPelsPerMeter;
    GetImageHeader(&grey)->biYPelsPerMeter = GetImageHeader(image)->biYPelsPerMeter;
    const int W = GetImageWidth(image);
    const int H = GetImageHeight(image);
    // The exact half size is rounded down, so a 1001 x 701 page scaled to 500 x 350 also takes the
    // table path.
    if (width == W / 2 && height == H / 2)
        HalveIntoGrey(image, &grey, width, height);
    else
        AverageIntoGrey(image, &grey, width, height);
    TPageImage* result = NewImage();
    if (result && ThresholdImage(result, &grey, level) != kImageOk) {
        std::free(result);
        result = nullptr;
    }
    // The temporary pixels are released whether or not thresholding succeeded; the record itself
    // is on the stack.
    FreeImageData(&grey);
    return result;
}

// Swaps rows from both ends towards the middle through a one-row buffer, padding included. With 5
// rows, 0 trades with 4 and 1 with 3, while row 2 stays.
void ReverseRows(TPageImage* image) {
    const int height = GetImageHeight(image);
    std::vector<uint8_t> scratch(image->stride);
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = GetImageRow(image, top);
        uint8_t* b = GetImageRow(image, bottom);
        std::memcpy(scratch.data(), a, image->stride);
        std::memcpy(a, b, image->stride);
        std::memcpy(b, scratch.data(), image->stride);
    }
}

} // namespace images
