#include "render/PagePicture.h"

#include "platform/QtDeviceContext.h"
#include "render/ScoreDrawContext.h"
#include "score/PageLayout.h"
#include "score/Score.h"

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Page units per inch.
constexpr double kUnitsPerInch = 9144.0;

// Draws the page into `bitmap`, made `width` x `height` in 32 bits unless it already is. False when
// something was drawn in a colour that is not a grey.
bool DrawInto(CScore& score, CPageLayout& page, double zoom, int width, int height,
              platform::Bitmap& bitmap) {
    QImage& image = bitmap.Image();
    if (image.width() != width || image.height() != height || image.format() != QImage::Format_RGB32)
        image = QImage(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    CScoreDrawContext context(&score.TextStyles());
    // Page numbers, part names, lyrics and the text-symbol fonts follow the document's preferences.
    context.SetDocument(score.GetDocumentPreferences());
    context.zoom = zoom;
    // As printed: in black.
    context.voiceColouring = false;
    // As printed every page stands at the origin, so this page alone is placed.
    context.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    page.Arrange(context);
    platform::QtDeviceContext dc(bitmap);
    context.BeginDraw(&dc, true);
    page.Draw(context, nullptr, nullptr);
    context.EndDraw();
    return !dc.DrewColour();
}

// `grey`, made the size of `colour` in 8 bits unless it already is, takes the levels of a picture whose
// every pixel is a grey (red, green and blue alike).
void CopyGreyLevels(const QImage& colour, QImage& grey) {
    const int width = colour.width(), height = colour.height();
    if (grey.width() != width || grey.height() != height || grey.format() != QImage::Format_Grayscale8)
        grey = QImage(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        uint8_t* to = grey.scanLine(y);
        for (int x = 0; x < width; ++x)
            to[x] = static_cast<uint8_t>(qBlue(from[x]));
    }
}

void PutBe32(QByteArray& out, uint32_t v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void PutChunk(QByteArray& out, const char* type, const QByteArray& data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.constData() + start),
                            static_cast<uInt>(out.size() - start));
    PutBe32(out, static_cast<uint32_t>(crc));
}

} // namespace

const QImage& CPagePicture::Draw(CScore& score, int index, double dpi, int maxSide) {
    CPageLayout* page = score.GetPage(index);
    if (!page || !(dpi > 0))
        return none_;
    // Rows draw through the hit rectangles they build from their measures. Only this page's: one page of a
    // long score must not cost the whole score.
    page->RelayoutAll(false);
    const double zoom = dpi * 100.0 / kUnitsPerInch;
    const double width = std::trunc(page->GetWidth() * zoom * 0.01);
    const double height = std::trunc(page->GetHeight() * zoom * 0.01);
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return none_;
    // Drawn in 32 bits even where the picture is grey: Qt paints a grey image through its generic spans, a
    // glyph's spans handed round its thread pool, four to five times slower than the same page in 32 bits
    // and its grey levels taken after.
    if (!DrawInto(score, *page, zoom, static_cast<int>(width), static_cast<int>(height), colour_))
        return colour_.Image();
    CopyGreyLevels(colour_.Image(), grey_);
    return grey_;
}

QImage DrawScorePage(CPagePicture& picture, CScore& score, int index, double dpi, int maxSide) {
    // Deep: a shared image would make the picture's next page draw into a new bitmap of its own.
    return picture.Draw(score, index, dpi, maxSide).copy();
}

QImage DrawScorePage(CScore& score, int index, double dpi, int maxSide) {
    // The image shares the bitmap of a picture that ends here, so it owns it alone: no copy.
    CPagePicture once;
    return once.Draw(score, index, dpi, maxSide);
}

QByteArray EncodePagePng(const QImage& picture) {
    if (picture.isNull())
        return {};
    const bool grey = picture.format() == QImage::Format_Grayscale8;
    const QImage rgb = grey ? QImage() : picture.convertToFormat(QImage::Format_RGB32);
    const int width = picture.width(), height = picture.height();
    const int channels = grey ? 1 : 3;
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    PutBe32(header, static_cast<uint32_t>(width));
    PutBe32(header, static_cast<uint32_t>(height));
    // 8 bits, grey (0) or RGB (2), deflate, the one filter method, no interlace.
    const char rest[5] = {8, char(grey ? 0 : 2), 0, 0, 0};
    header.append(rest, 5);
    PutChunk(out, "IHDR", header);

    // A page is long runs of white: unfiltered rows deflated as runs take a fifth of the time of the usual
    // filtered, searched encoding, for about twice its size.
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
        return {};
    const size_t rowBytes = 1 + static_cast<size_t>(width) * channels;
    QByteArray data;
    data.resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(rowBytes * height))));
    z.next_out = reinterpret_cast<Bytef*>(data.data());
    z.avail_out = static_cast<uInt>(data.size());
    std::vector<uint8_t> row(rowBytes, 0); // filter byte 0: none
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        if (grey) {
            std::memcpy(row.data() + 1, picture.constScanLine(y), static_cast<size_t>(width));
        } else {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            uint8_t* to = row.data() + 1;
            for (int x = 0; x < width; ++x, to += 3) {
                to[0] = static_cast<uint8_t>(qRed(line[x]));
                to[1] = static_cast<uint8_t>(qGreen(line[x]));
                to[2] = static_cast<uint8_t>(qBlue(line[x]));
            }
        }
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(rowBytes);
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        const int rc = deflate(&z, flush);
        ok = flush == Z_FINISH ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0;
    }
    data.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    if (!ok)
        return {};
    PutChunk(out, "IDAT", data);
    PutChunk(out, "IEND", {});
    return out;
}
