#pragma once
// Builds a black-and-white page from fuzz bytes, shared by the page-structure fuzz target and the test
// that replays its reproducers. Raw pixels would need megabytes before a fuzzer could draw one staff
// line, so the bytes are drawing commands instead: a few bytes make a stave, a stem or a head.
//   bytes 0-1  width, 2-3 height (little-endian, taken modulo the limits below), 4 resolution
//   then 9-byte commands: kind, x, y, a, b (16-bit little-endian each, x and y modulo the page)
//     kind 0 ink rectangle a by b    kind 1 white rectangle a by b
//     kind 2 five lines of length a: spacing from b's low byte, thickness from its high byte
//     kind 3 a row pattern: the low byte of a as eight pixels, repeated a's high byte times across and
//            b rows down
#include "images/PageImage.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"
#include "tools/pagestruct/StemOutput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace pagefuzz {

inline constexpr int kMinSide = 16;
inline constexpr int kMaxWidth = 2600;
inline constexpr int kMaxHeight = 3400;
inline constexpr int kHeaderBytes = 5;
inline constexpr int kCommandBytes = 9;
inline constexpr int kMaxCommands = 256; // bounds the drawing, which is not what is under test
inline constexpr int kResolutions[8] = {300, 150, 200, 600, 100, 400, 72, 0};

struct TPageDeleter {
    void operator()(images::TPageImage* page) const { images::FreeImage(page); }
};
using TPagePtr = std::unique_ptr<images::TPageImage, TPageDeleter>;

inline int Word(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

class CFuzzCanvas {
public:
    CFuzzCanvas(images::TPageImage* page, int width, int height)
        : page_(page), width_(width), height_(height) {}

    void Fill(int left, int top, int right, int bottom, bool ink) {
        left = std::clamp(left, 0, width_);
        right = std::clamp(right, 0, width_);
        top = std::clamp(top, 0, height_);
        bottom = std::clamp(bottom, 0, height_);
        for (int y = top; y < bottom; ++y) {
            uint8_t* row = images::GetImageRow(page_, y);
            int x = left;
            for (; x < right && (x & 7) != 0; ++x)
                Set(row, x, ink);
            const int bytes = (right - x) / 8;
            if (bytes > 0) {
                std::memset(row + x / 8, ink ? 0x00 : 0xFF, static_cast<size_t>(bytes));
                x += 8 * bytes;
            }
            for (; x < right; ++x)
                Set(row, x, ink);
        }
    }

    void Pattern(int x, int y, int bits, int repeats, int rows) {
        for (int r = 0; r < rows && y + r < height_; ++r) {
            uint8_t* row = images::GetImageRow(page_, y + r);
            for (int k = 0; k < 8 * repeats && x + k < width_; ++k)
                Set(row, x + k, (bits & (0x80 >> (k & 7))) != 0);
        }
    }

private:
    static void Set(uint8_t* row, int x, bool ink) {
        const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
        if (ink)
            row[x >> 3] &= static_cast<uint8_t>(~bit);
        else
            row[x >> 3] |= bit;
    }

    images::TPageImage* page_;
    int width_;
    int height_;
};

// The page the bytes draw, or none when they are too short to name one.
inline TPagePtr MakeFuzzPage(const uint8_t* data, size_t size) {
    if (size < size_t(kHeaderBytes))
        return nullptr;
    const int width = kMinSide + Word(data) % (kMaxWidth - kMinSide + 1);
    const int height = kMinSide + Word(data + 2) % (kMaxHeight - kMinSide + 1);
    const int dpi = data[4] < 8 ? kResolutions[data[4]] : data[4] * 4;
    TPagePtr page(images::CreateBlankImage(height, width));
    if (!page)
        return nullptr;
    // The recogniser reads a clear bit as ink.
    std::memset(page->bits, 0xFF, static_cast<size_t>(page->stride) * static_cast<size_t>(height));
    images::SetImageResolutionX(page.get(), dpi);
    images::SetImageResolutionY(page.get(), dpi);
    CFuzzCanvas canvas(page.get(), width, height);
    const size_t end = std::min(size, size_t(kHeaderBytes + kMaxCommands * kCommandBytes));
    for (size_t at = kHeaderBytes; at + kCommandBytes <= end; at += kCommandBytes) {
        const uint8_t* c = data + at;
        const int x = Word(c + 1) % width;
        const int y = Word(c + 3) % height;
        const int a = Word(c + 5);
        const int b = Word(c + 7);
        switch (c[0] % 4) {
        case 0:
        case 1:
            canvas.Fill(x, y, x + a, y + b, c[0] % 4 == 0);
            break;
        case 2: {
            const int spacing = 2 + (b & 0xff) % 80;
            const int thickness = 1 + (b >> 8) % 12;
            for (int line = 0; line < 5; ++line)
                canvas.Fill(x, y + line * spacing, x + a, y + line * spacing + thickness, true);
            break;
        }
        default:
            canvas.Pattern(x, y, a & 0xff, a >> 8, b % 512);
            break;
        }
    }
    return page;
}

// Runs what pagestruct runs on a page: staves and systems, barlines and measures, stems and heads. The
// number of staves found, or -1 when the recogniser refused the page with its message.
inline int RunPageStages(const images::TPageImage* page) {
    try {
        recognition::CPageRecognizer recognizer;
        recognizer.SetPageImage(images::GetImageHeader(page), page->bits);
        const int staves = recognizer.BuildPageModel(page->bits);
        if (staves > 0) {
            recognition::CPageMeasureLines lines(recognizer.PageRecord());
            if (recognition::FindBarlinesAndMeasures(recognizer, lines)) {
                std::vector<pagestruct::TFoundHead> heads;
                pagestruct::FindStems(recognizer, &heads);
            }
        }
        return staves;
    } catch (const recognition::RecognitionError&) {
        return -1;
    }
}

} // namespace pagefuzz
