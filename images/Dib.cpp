#include "images/Dib.h"

#include "images/BitRows.h"
#include "images/ImageOps.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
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
    if (kind < 0 || header.biSize < sizeof header || header.biSize > block.size() || header.biWidth <= 0 ||
        header.biHeight == 0 || header.biHeight == INT32_MIN)
        return kImageNoMemory;
    uint64_t paletteLength = 0;
    if (header.biBitCount <= 8) {
        paletteLength = header.biClrUsed ? header.biClrUsed : (1u << header.biBitCount);
        if (paletteLength > 256)
            return kImageNoMemory;
    }
    const int height = std::abs(header.biHeight);
    const uint64_t paletteEnd = header.biSize + paletteLength * sizeof(TRgbQuad);
    const uint64_t stride = ImageStrideFor(header.biWidth, header.biBitCount);
    if (stride == 0 || paletteEnd > block.size() || stride * height > block.size() - paletteEnd)
        return kImageNoMemory;
    if (CreateImage(image, height, header.biWidth, kind) != kImageOk)
        return kImageNoMemory;
    SetImageResolutionX(
        image, static_cast<int>(std::clamp(header.biXPelsPerMeter * kMetresPerInch + 0.5, 0.0, 1e6)));
    SetImageResolutionY(
        image, static_cast<int>(std::clamp(header.biYPelsPerMeter * kMetresPerInch + 0.5, 0.0, 1e6)));
    std::memcpy(image->bits, block.data() + paletteEnd, stride * height);
    if (header.biHeight < 0)
        ReverseRows(image);
    if (paletteLength >= 2) {
        TRgbQuad palette[2];
        std::memcpy(palette, block.data() + header.biSize, sizeof palette);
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

QImage ImageRectToQImage(const TPageImage* image, int x, int y, int width, int height) {
    if (!image || !image->block)
        return {};
    const int W = GetImageWidth(image);
    const int H = GetImageHeight(image);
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
        out = QImage(width, height, QImage::Format_Mono);
        out.setColorTable(colours);
        for (int r = 0; r < height; ++r)
            bits::CopyBitRun(out.scanLine(r), GetImageRow(image, y + r), x, width);
        break;
    case 4:
        out = QImage(width, height, QImage::Format_Indexed8);
        out.setColorTable(colours);
        for (int r = 0; r < height; ++r) {
            const uint8_t* src = GetImageRow(image, y + r);
            uint8_t* dst = out.scanLine(r);
            for (int c = 0; c < width; ++c) {
                const int px = x + c;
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
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || !headerAndPalette || !bits || headerLength < sizeof(TBitmapInfoHeader))
        return false;
    // Wrapped as a BMP file, Qt's reader checks the bitmap and the clipboard offers it in the usual formats.
    constexpr size_t kFileHeaderSize = 14;
    const uint64_t total = kFileHeaderSize + headerLength + bitsLength;
    if (total > 0xFFFFFFFFull)
        return false;
    QByteArray file(static_cast<qsizetype>(kFileHeaderSize), '\0');
    auto put32 = [&file](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(total));
    put32(10, static_cast<uint32_t>(kFileHeaderSize + headerLength));
    file.append(static_cast<const char*>(headerAndPalette), static_cast<qsizetype>(headerLength));
    file.append(static_cast<const char*>(bits), static_cast<qsizetype>(bitsLength));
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
