#include "images/Rotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace images {

// Rotation by three shears (horizontal, vertical, horizontal) in place, on the rows in storage order
// (storage row 0 is the bottom picture row). Pixels shifted out are lost; vacated pixels become set bits
// below 8 bits per pixel (paper in normalised polarity) and 0 from 8 bits up.

namespace {

constexpr double kRadiansPerDegree = 0.017453292519944444;

// A shift in whole pixels, truncated towards zero; shifts beyond any page are only "everything".
int Shift(double v) {
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

struct Raster {
    uint8_t* rows;
    int width;
    int height;
    int bitCount;
    size_t stride;
    uint8_t* Row(int i) const { return rows + static_cast<size_t>(i) * stride; }
    bool Packed() const { return bitCount < 8; }
    uint8_t Fill() const { return Packed() ? 0xFF : 0x00; }
    size_t UsedBits() const { return static_cast<size_t>(width) * bitCount; }
};

// Sets (packed pixels) or clears (whole-byte pixels) the bits after the last pixel of a row.
void MarkPadding(const Raster& r, uint8_t* row) {
    const size_t used = r.UsedBits();
    const size_t fullBytes = used / 8;
    const int partial = static_cast<int>(used % 8);
    if (r.Packed()) {
        if (partial)
            row[fullBytes] |= static_cast<uint8_t>(0xFF >> partial);
        std::fill(row + fullBytes + (partial ? 1 : 0), row + r.stride, 0xFF);
    } else {
        std::fill(row + fullBytes, row + r.stride, 0x00);
    }
}

// Shifts a row by `pixels` (positive to the right), filling what is vacated.
void ShiftRow(const Raster& r, uint8_t* row, int pixels, std::vector<uint8_t>& scratch) {
    if (pixels == 0)
        return;
    MarkPadding(r, row);
    const int64_t bitsShift = static_cast<int64_t>(pixels) * r.bitCount;
    const int64_t total = static_cast<int64_t>(r.stride) * 8;
    const uint8_t fill = r.Fill();
    if (std::llabs(bitsShift) >= total) {
        std::fill(row, row + r.stride, fill);
    } else {
        const int64_t q = std::llabs(bitsShift) / 8;
        const int rem = static_cast<int>(std::llabs(bitsShift) % 8);
        const int64_t n = static_cast<int64_t>(r.stride);
        scratch.assign(row, row + r.stride);
        auto at = [&](int64_t j) -> unsigned { return (j >= 0 && j < n) ? scratch[j] : fill; };
        for (int64_t j = 0; j < n; ++j) {
            if (bitsShift > 0) // towards later bits
                row[j] = static_cast<uint8_t>(rem ? ((at(j - q) >> rem) | (at(j - q - 1) << (8 - rem)))
                                                  : at(j - q));
            else
                row[j] = static_cast<uint8_t>(rem ? ((at(j + q) << rem) | (at(j + q + 1) >> (8 - rem)))
                                                  : at(j + q));
        }
    }
    MarkPadding(r, row);
}

void ShearRows(const Raster& r, double t) {
    const int h2 = r.height / 2;
    std::vector<uint8_t> scratch;
    for (int i = 0; i < r.height; ++i)
        ShiftRow(r, r.Row(i), Shift(t * (h2 - i) + 0.5), scratch);
}

// Moves the bits under `mask` of byte column `b` by `shift` storage rows (positive towards higher rows).
void ShiftByteColumn(const Raster& r, size_t b, uint8_t mask, int shift) {
    if (shift == 0 || mask == 0)
        return;
    const uint8_t fill = static_cast<uint8_t>(r.Fill() & mask);
    auto source = [&](int i) -> uint8_t { return (i >= 0 && i < r.height) ? (r.Row(i)[b] & mask) : fill; };
    if (shift > 0)
        for (int i = r.height - 1; i >= 0; --i) {
            uint8_t& v = r.Row(i)[b];
            v = static_cast<uint8_t>((v & ~mask) | source(i - shift));
        }
    else
        for (int i = 0; i < r.height; ++i) {
            uint8_t& v = r.Row(i)[b];
            v = static_cast<uint8_t>((v & ~mask) | source(i - shift));
        }
}

void ShearColumns(const Raster& r, double s) {
    const int w2 = r.width / 2;
    auto shiftOf = [&](int c) { return Shift(s * (w2 - c) + 0.5); };
    // Columns with one shift form runs; each run moves as whole bytes, with masks at its ends.
    int c0 = 0;
    while (c0 < r.width) {
        const int shift = shiftOf(c0);
        int c1 = c0 + 1;
        while (c1 < r.width && shiftOf(c1) == shift)
            ++c1;
        if (shift != 0) {
            const size_t bit0 = static_cast<size_t>(c0) * r.bitCount;
            const size_t bit1 = static_cast<size_t>(c1) * r.bitCount;
            for (size_t b = bit0 / 8; b * 8 < bit1; ++b) {
                const size_t lo = std::max(bit0, b * 8) - b * 8;
                const size_t hi = std::min(bit1, b * 8 + 8) - b * 8;
                const uint8_t mask = static_cast<uint8_t>((0xFFu >> lo) & (0xFFu << (8 - hi)));
                ShiftByteColumn(r, b, mask, shift);
            }
        }
        c0 = c1;
    }
}

} // namespace

int ShearRotateDib(TBitmapInfoHeader* header, double angle, int enable, uint8_t* rows) {
    if (!enable || !header)
        return 0;
    const int bitCount = header->biBitCount;
    if (header->biWidth <= 0 || header->biHeight <= 0 ||
        (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24))
        return 0;
    if (!rows) {
        size_t palette = 0;
        if (bitCount <= 8)
            palette = header->biClrUsed ? header->biClrUsed : (1u << bitCount);
        rows = reinterpret_cast<uint8_t*>(header) + header->biSize + palette * 4;
    }
    const Raster r{rows, header->biWidth, header->biHeight, bitCount,
                   ImageStrideFor(header->biWidth, bitCount)};
    const double a = angle * kRadiansPerDegree;
    const double t = -std::tan(a / 2);
    const double s = std::sin(a);
    if (!std::isfinite(t) || !std::isfinite(s))
        return 0;
    ShearRows(r, t);
    ShearColumns(r, s);
    ShearRows(r, t);
    return 1;
}

int ShearRotateImage(TPageImage* image, double angle, int enable) {
    if (!image || !image->block)
        return 0;
    return ShearRotateDib(GetImageHeader(image), angle, enable, image->bits);
}

int RotateGearImage(TImageHandle handle, double angle) {
    if (!ImageHandleHasImage(handle) || !(*handle)->block)
        return kImageNoMemory;
    ShearRotateDib(GetImageHeader(*handle), angle, 1, (*handle)->bits);
    return kImageOk;
}

} // namespace images
