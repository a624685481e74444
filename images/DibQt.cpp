// The page images' Qt pictures and the clipboard: apart from the bitmap conversions in Dib.cpp, so that
// code that reads page files (the recogniser's tools) does not link Qt Gui.
#include "images/BitRows.h"
#include "images/Dib.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstring>

namespace images {

// GetImageRow counts from the top, so the picture comes out top-down although the page holds its
// rows bottom-up. The result owns its pixels and does not depend on the page afterwards. A missing
// page, an empty rectangle or another bit count gives a null QImage.
QImage ImageRectToQImage(const TPageImage* image, int x, int y, int width, int height) {
    if (!image || !image->block)
        return {};
    const int W = GetImageWidth(image);
    const int H = GetImageHeight(image);
    // The start is clamped before the size, because the room left depends on it: on a page 100
    // wide, x = 90 and width = 20 leave a width of 10.
    x = std::clamp(x, 0, W);
    y = std::clamp(y, 0, H);
    width = std::clamp(width, 0, W - x);
    height = std::clamp(height, 0, H - y);
    if (width == 0 || height == 0)
        return {};
    const TRgbQuad* palette = GetImagePalette(image);
    const int paletteSize = GetImagePaletteSize(image);
    QList<QRgb> colours;
    for (int i = 0; i < paletteSize; ++i)
        colours.append(qRgb(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue));
    QImage out;
    switch (GetImageBitCount(image)) {
    case 1:
        // Format_Mono also keeps the leftmost pixel in the top bit, so a run only needs shifting
        // when x is not a multiple of 8.
        out = QImage(width, height, QImage::Format_Mono);
        out.setColorTable(colours);
        for (int r = 0; r < height; ++r)
            bits::CopyBitRun(out.scanLine(r), GetImageRow(image, y + r), x, width);
        break;
    case 4:
        // Qt has no 4-bit indexed format, so each pixel is widened to a whole byte.
        out = QImage(width, height, QImage::Format_Indexed8);
        out.setColorTable(colours);
        for (int r = 0; r < height; ++r) {
            const uint8_t* src = GetImageRow(image, y + r);
            uint8_t* dst = out.scanLine(r);
            for (int c = 0; c < width; ++c) {
                const int px = x + c;
                // The even pixel is in the high half: pixel 4 is the top of byte 2, pixel 5 the
                // bottom.
                dst[c] = (px & 1) ? (src[px >> 1] & 0x0F) : (src[px >> 1] >> 4);
            }
        }
        break;
    case 8:
        out = QImage(width, height, QImage::Format_Indexed8);
        out.setColorTable(colours);
        for (int r = 0; r < height; ++r)
            std::memcpy(out.scanLine(r), GetImageRow(image, y + r) + x, width);
        break;
    case 24:
        // Blue, green, red is the byte order of the page rows too, so they are copied unconverted,
        // and no colour table is needed.
        out = QImage(width, height, QImage::Format_BGR888);
        for (int r = 0; r < height; ++r)
            std::memcpy(out.scanLine(r), GetImageRow(image, y + r) + 3 * x, 3 * static_cast<size_t>(width));
        break;
    default:
        return {};
    }
    out.setDotsPerMeterX(GetImageHeader(image)->biXPelsPerMeter);
    out.setDotsPerMeterY(GetImageHeader(image)->biYPelsPerMeter);
    return out;
}

QImage ImageToDibSection(const TPageImage* image) {
    return ImageRectToQImage(image, 0, 0, GetImageWidth(image), GetImageHeight(image));
}

bool CopyDibToClipboard(const void* headerAndPalette, size_t headerLength, const void* bits,
                        size_t bitsLength) {
    // The clipboard needs a GUI application; with a plain QCoreApplication the cast gives null.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !headerAndPalette || !bits || headerLength < sizeof(TBitmapInfoHeader))
        return false;
    // Wrapped as a BMP file, Qt's reader checks the bitmap and the clipboard offers it in the usual formats.
    constexpr size_t kFileHeaderSize = 14;
    // Summed in 64 bits because the file header stores the size in 32.
    const uint64_t total = kFileHeaderSize + headerLength + bitsLength;
    if (total > 0xFFFFFFFFull)
        return false;
    // Zero-filled, so the reserved bytes 6 to 9 need no writing.
    QByteArray file(static_cast<qsizetype>(kFileHeaderSize), '\0');
    auto put32 = [&file](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(total));
    // Offset of the rows in the file: 48 bytes of header and palette give 62. headerLength must
    // therefore include the whole palette.
    put32(10, static_cast<uint32_t>(kFileHeaderSize + headerLength));
    file.append(static_cast<const char*>(headerAndPalette), static_cast<qsizetype>(headerLength));
    file.append(static_cast<const char*>(bits), static_cast<qsizetype>(bitsLength));
    // Decoded before the clipboard is touched, so a bitmap Qt cannot read leaves the old content
    // in place.
    const QImage picture = QImage::fromData(file, "BMP");
    if (picture.isNull())
        return false;
    QGuiApplication::clipboard()->setImage(picture);
    return true;
}

bool PutDibOnClipboard(const void* header, size_t headerSize, const void* bits, size_t bitsSize) {
    return CopyDibToClipboard(header, headerSize, bits, bitsSize);
}

} // namespace images
