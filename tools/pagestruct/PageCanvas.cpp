/*
 * Expands a page of one bit per pixel into an RGB buffer, draws coloured marks into it and writes
 * the result as a PNG. Lines and ellipses are traced point by point, each point stamped as a
 * square in the colour and width last set by SetPen. An empty buffer marks a canvas that could not
 * be made: drawing on it does nothing and saving returns false.
 */
#include "tools/pagestruct/PageCanvas.h"

#include "platform/AtomicFile.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace pagestruct {

namespace {

// Most significant byte first, as PNG requires: 300 becomes 00 00 01 2c.
void PutWord(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// The length counts the data alone, but the checksum covers the type and the data, so start is
// taken after the length is written. The array parameter accepts only a four-letter literal with
// its terminator.
void PutChunk(std::string& out, const char (&type)[5], const std::string& data) {
    PutWord(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    PutWord(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

} // namespace

CPageCanvas::CPageCanvas(const images::TPageImage* page) {
    const int width = images::GetImageWidth(page);
    const int height = images::GetImageHeight(page);
    if (width <= 0 || height <= 0)
        return;
    try {
        rgb_.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Set only once the buffer exists, so a failed allocation leaves both sizes at zero and the
    // canvas invalid.
    width_ = width;
    height_ = height;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = images::GetImageRow(page, y);
        uint8_t* out = rgb_.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit of its byte: x = 10 tests mask 0x20 in byte 1.
            // A set bit is paper, a clear one ink.
            const uint8_t level = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 90;
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = level;
        }
    }
}

void CPageCanvas::SetPen(TColour colour, int width) {
    colour_ = colour;
    pen_ = std::max(1, width);
}

// Clips the square to the page, so callers may pass points outside it. A pen of 3 at x = 10 covers
// columns 9 to 11, a pen of 4 columns 8 to 11.
void CPageCanvas::Dot(int x, int y) {
    const int left = std::max(0, x - pen_ / 2);
    const int right = std::min(width_, x - pen_ / 2 + pen_);
    const int top = std::max(0, y - pen_ / 2);
    const int bottom = std::min(height_, y - pen_ / 2 + pen_);
    for (int row = top; row < bottom; ++row) {
        uint8_t* p = rgb_.data() + (static_cast<size_t>(row) * width_ + left) * 3;
        for (int column = left; column < right; ++column, p += 3) {
            p[0] = colour_.r;
            p[1] = colour_.g;
            p[2] = colour_.b;
        }
    }
}

void CPageCanvas::Line(int x0, int y0, int x1, int y1) {
    if (!IsValid())
        return;
    // Clipped to a margin round the page, so that a far-off end costs nothing.
    const int margin = pen_ + 1;
    // Bresenham's method: dy is kept negative, so one error term serves both axes and all
    // directions.
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    // Every step of the path is walked, even off the page, so a line far longer than the page is
    // dropped whole to bound the loop.
    if (std::max(dx, -dy) > 4 * (width_ + height_ + margin))
        return;
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        if (x0 >= -margin && y0 >= -margin && x0 < width_ + margin && y0 < height_ + margin)
            Dot(x0, y0);
        if (x0 == x1 && y0 == y1)
            break;
        // Both tests use the value from before either step, so one pass can move diagonally. From
        // (0,0) to (2,1) the points are (0,0), (1,1) and (2,1).
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void CPageCanvas::Ellipse(int left, int top, int width, int height) {
    if (!IsValid() || width <= 0 || height <= 0 || width > width_ || height > height_)
        return;
    const double a = width / 2.0;
    const double b = height / 2.0;
    const double cx = left + a;
    const double cy = top + b;
    // Enough steps that neighbouring points lie less than a pixel apart, which leaves no gaps even
    // with a pen of 1; a 20 by 16 ellipse takes 144.
    const int steps = std::max(16, 4 * (width + height));
    for (int k = 0; k < steps; ++k) {
        const double t = 2 * M_PI * k / steps;
        Dot(static_cast<int>(std::lround(cx + a * std::cos(t))),
            static_cast<int>(std::lround(cy + b * std::sin(t))));
    }
}

bool CPageCanvas::SavePng(const std::string& path) const {
    if (!IsValid())
        return false;
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    std::string raw;
    try {
        // Each row takes one byte more than its pixels for the filter type that PNG puts in front
        // of it.
        raw.reserve((rowBytes + 1) * height_);
        for (int y = 0; y < height_; ++y) {
            raw.push_back('\0'); // no filter
            raw.append(reinterpret_cast<const char*>(rgb_.data()) + y * rowBytes, rowBytes);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (raw.size() > std::numeric_limits<uLong>::max())
        return false;
    // compressBound gives the worst case for the buffer; compress2 then overwrites packedSize with
    // the real length, to which the string is cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_SPEED) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::string header;
    PutWord(header, static_cast<uint32_t>(width_));
    PutWord(header, static_cast<uint32_t>(height_));
    header +=
        std::string("\x08\x02\x00\x00\x00", 5); // 8 bits a sample, RGB, deflate, no filter, no interlace
    std::string file("\x89PNG\r\n\x1a\n", 8);
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", std::string());
    return platform::WriteFileAtomically(path, file);
}

} // namespace pagestruct
