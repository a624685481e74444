/*
 * Reduces a Qt picture to 8-bit grey, then thresholds or copies it row by row into a newly
 * allocated page image that the caller owns; a failure at any step returns null.
 */
#include "images/PageQImage.h"

#include <cstdlib>
#include <cstring>

namespace images {

namespace {
// Grey values below this count as ink when a picture becomes black and white.
constexpr int kInkBelow = 128;
} // namespace

TPageImage* PageFromQImage(const QImage& picture, bool bilevel, int32_t pelsPerMeterX,
                           int32_t pelsPerMeterY) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return nullptr;
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return nullptr;
    TPageImage* page = NewImage();
    if (!page)
        return nullptr;
    if (CreateImage(page, grey.height(), grey.width(), bilevel ? kKindBilevel : kKindGrey) != kImageOk) {
        std::free(page);
        return nullptr;
    }
    const int width = grey.width();
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* src = grey.constScanLine(y);
        uint8_t* row = GetImageRow(page, y);
        if (bilevel) {
            // Bits are only set below, so the row must start clear. Grey 127 becomes ink, 128
            // stays paper.
            std::memset(row, 0, GetImageStride(page));
            for (int x = 0; x < width; ++x)
                if (src[x] < kInkBelow)
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else {
            // Copies the width, not the stride, because the two rows may be padded differently.
            std::memcpy(row, src, static_cast<size_t>(width));
        }
    }
    SetImagePelsPerMeterX(page, pelsPerMeterX);
    SetImagePelsPerMeterY(page, pelsPerMeterY);
    return page;
}

} // namespace images
