/*
 * Turns a decoded page into the bitmap an image entry keeps, and hands that bitmap out scaled for
 * a view. LoadPage decodes and passes the outcome to SetDecoded, which checks it and has
 * BuildBitmap store the pixels; only then does the entry count as loaded. GetScaledBitmap reads
 * that state: a loaded entry gives its scaled pixels, an unloaded one a framed placeholder naming
 * the file and page.
 */
#include "score/PageImageList.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kImageNotFound = "\n Image not found.\n\n File: %s\n page: %i";
constexpr double kScaleUnit = 0.01;
constexpr double kUnitsPerInch = 9144.0;
// Room left between the placeholder's frame and its text.
constexpr int kPlaceholderInset = 2;
// A scaled page larger than this on either side is not made (a hostile resolution or scale).
constexpr double kMaxScaledSide = 32768.0;

} // namespace

bool CPageImageDecoder::LoadPage(const std::string& path, CPageImage& image) {
    QImage page;
    double dpi = CPageImage::kDefaultDotsPerInch;
    int pages = -1;
    const bool decoded = DecodePage(path, image.PageInFile(), pages, page, dpi);
    return image.SetDecoded(decoded, pages, page, dpi);
}

bool CPageImage::SetDecoded(bool decoded, int pagesInFile, const QImage& page, double dotsPerInch) {
    // Stored before the checks, so a page number past the end of the file still leaves the count
    // for ListRows to show.
    pagesInFile_ = pagesInFile;
    if (!decoded || pageInFile_ < 0 || pageInFile_ >= pagesInFile_ || page.isNull())
        return false;
    // A resolution of zero or less keeps the earlier value, 300 at first, so the divisions in
    // GetScaledBitmap have a positive divisor.
    if (dotsPerInch > 0)
        dotsPerInch_ = dotsPerInch;
    if (!BuildBitmap(page))
        return false;
    loaded_ = true;
    return true;
}

bool CPageImage::BuildBitmap(const QImage& image) {
    if (image.isNull())
        return false;
    // One-bit images exist in two bit orders; Format_Mono settles on one of them. Deeper images
    // are kept as they come.
    auto bitmap = std::make_shared<const QImage>(
        image.depth() == 1 ? image.convertToFormat(QImage::Format_Mono) : image);
    widthPixels_ = bitmap->width();
    heightPixels_ = bitmap->height();
    bitmap_ = std::move(bitmap);
    return !bitmap_->isNull();
}

QImage CPageImage::GetScaledBitmap(double scale, int32_t pageWidth, int32_t pageHeight) const {
    if (loaded_ && bitmap_) {
        // Layout units per image pixel: 9144 / 300 = 30.48, so a scan 2550 pixels wide covers
        // 77724 units and comes out 777 pixels wide at scale 1.
        double f = kUnitsPerInch / dotsPerInch_;
        // The stated resolution cancels out here and the tighter side decides, keeping the
        // proportions. An 850 x 1100 image at 72 dpi on a page of 77724 x 100584 gets f = 127 x
        // 0.72 = 91.44, which fills the page exactly.
        if (dotsPerInch_ < kLowestTrustedDpi && widthPixels_ > 0 && heightPixels_ > 0) {
            const double pageW = pageWidth / kUnitsPerInch;
            const double pageH = pageHeight / kUnitsPerInch;
            const double imageW = widthPixels_ / dotsPerInch_;
            const double imageH = heightPixels_ / dotsPerInch_;
            f *= std::min(pageW / imageW, pageH / imageH);
        }
        const double w = f * widthPixels_ * scale * kScaleUnit;
        const double h = f * heightPixels_ * scale * kScaleUnit;
        // Written as a negated test so that NaN, which fails every comparison, is turned away
        // before the casts to int.
        if (!(w >= 1 && h >= 1 && w <= kMaxScaledSide && h <= kMaxScaledSide))
            return {};
        return bitmap_->scaled(static_cast<int>(w), static_cast<int>(h), Qt::IgnoreAspectRatio,
                               Qt::FastTransformation);
    }
    const double w = scale * pageWidth * kScaleUnit;
    const double h = scale * pageHeight * kScaleUnit;
    if (!(w >= 1 && h >= 1 && w <= kMaxScaledSide && h <= kMaxScaledSide))
        return {};
    QImage placeholder(static_cast<int>(w), static_cast<int>(h), QImage::Format_Mono);
    // Pixels of a one-bit image are palette indexes: fill(0) makes the sheet white and Qt::color1
    // draws with entry 1, black.
    placeholder.setColor(0, qRgb(255, 255, 255));
    placeholder.setColor(1, qRgb(0, 0, 0));
    placeholder.fill(0);
    QPainter painter(&placeholder);
    painter.setPen(Qt::color1);
    painter.drawRect(0, 0, placeholder.width() - 1, placeholder.height() - 1);
    char text[4096];
    std::snprintf(text, sizeof text, kImageNotFound, path_.c_str(), pageInFile_ + 1);
    painter.drawText(QRect(kPlaceholderInset, kPlaceholderInset, placeholder.width() - 2 * kPlaceholderInset,
                           placeholder.height() - 2 * kPlaceholderInset),
                     Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(text));
    painter.end();
    return placeholder;
}

// An index without an entry gives a null image, not the placeholder.
QImage CPageImageList::GetScaledBitmap(int index, double scale, int32_t pageWidth, int32_t pageHeight) const {
    const CPageImage* entry = GetEntry(index);
    return entry ? entry->GetScaledBitmap(scale, pageWidth, pageHeight) : QImage();
}

void CPageImageList::ResizeSlots(std::vector<QImage>& bitmapSlots) const {
    bitmapSlots.assign(entries_.size(), QImage());
}
