/*
 * Shows a page reduced to fit the widget and finds the part of it that holds content. The Show
 * methods choose a whole-number scale, build the reduced picture and ask for a repaint; paintEvent
 * then centres that picture and draws the crop frame over it. For one-bit pages the reduction
 * counts clear bits as ink. FindContentRect works on the page copy that ShowGear keeps on request,
 * and uses the same scale to answer in preview pixels.
 */
#include "images/ui/PreviewWnd.h"

#include "images/Dib.h"
#include "images/ImageOps.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace images {

namespace {
// Share of set bits that marks a band or a row as holding content: strictly between these.
constexpr double kContentHigh = 0.995;
// Both limits shut out uniform areas: in a row of 2480 pixels at least 13 must be set and at least
// 13 clear.
constexpr double kContentLow = 1 - kContentHigh;
// Rows in a row that must qualify before the content's top or bottom is taken.
constexpr int kContentRun = 6;
constexpr int kBandWidth = 8;
} // namespace

CPreviewWnd::CPreviewWnd(QWidget* parent) : QWidget(parent) {
    setMinimumSize(120, 150);
}

// Finds the smallest whole divisor that fits the image into the window, never below 1, so small
// images are not enlarged. For 2480 x 3508 in 160 x 210 it starts at 16, where the height is still
// 219, and ends at 17 with 145 x 206.
int CPreviewWnd::ScaleFor(int w, int h, int cw, int ch) {
    cw = std::max(cw, 1);
    ch = std::max(ch, 1);
    int scale = std::max({w / cw, h / ch, 1});
    while (w / scale > cw || h / scale > ch)
        ++scale;
    return scale;
}

// Each preview pixel stands for a square of scale x scale page pixels. The page must have one bit
// per pixel, leftmost pixel in the top bit, and the scale must be at least 1. Pixels beyond the
// last full square are dropped.
QImage CPreviewWnd::DensityPreview(const TPageImage* page, int scale) {
    const int w = GetImageWidth(page), h = GetImageHeight(page);
    const int pw = w / scale, ph = h / scale;
    if (pw <= 0 || ph <= 0)
        return {};
    std::vector<int> values(size_t(pw) * ph, 0);
    int largest = 0;
    for (int py = 0; py < ph; ++py)
        for (int px = 0; px < pw; ++px) {
            int ink = 0;
            for (int y = py * scale; y < std::min(h, (py + 1) * scale); ++y) {
                const uint8_t* row = GetImageRow(page, y);
                for (int x = px * scale; x < std::min(w, (px + 1) * scale); ++x)
                    ink += !((row[x >> 3] >> (7 - (x & 7))) & 1);
            }
            const int v = ink * 255 / (scale * scale);
            values[size_t(py) * pw + px] = v;
            largest = std::max(largest, v);
        }
    QImage out(pw, ph, QImage::Format_RGB32);
    for (int py = 0; py < ph; ++py)
        for (int px = 0; px < pw; ++px) {
            int grey = 255;
            // Grey is relative to the darkest square, which becomes black. A square with half its
            // ink gets 255 - 191 = 64, where a proportional scale would give about 128. A page
            // without ink stays white and avoids dividing by zero.
            if (largest > 0) {
                // Thin ink is darkened more than in proportion.
                const double r = double(values[size_t(py) * pw + px]) / largest;
                grey = 255 - static_cast<int>(255 * (1 - (1 - r) * (1 - r)));
            }
            out.setPixel(px, py, qRgb(grey, grey, grey));
        }
    return out;
}

bool CPreviewWnd::ShowGear(CGear& gear, bool keepCopy) {
    if (keepCopy) {
        gear_.ReleaseImages();
        gear_.CopyFrom(gear);
        ownsCopy_ = true;
    }
    bool built = false;
    if (TPageImage* page = gear.Image(); page && gear.GetImageBits()) {
        imageWidth_ = GetImageWidth(page);
        imageHeight_ = GetImageHeight(page);
        scale_ = ScaleFor(imageWidth_, imageHeight_, width(), height());
        preview_ = DensityPreview(page, scale_);
        built = !preview_.isNull();
    }
    update();
    return built;
}

bool CPreviewWnd::ShowImage(TPageImage* image, bool keepCopy) {
    // The gear only lends its handle to ShowGear. The handle is cleared again before the gear is
    // destroyed, so the caller's image does not leave with it.
    CGear temporary;
    if (image)
        *temporary.Handle() = image; // borrowed
    const bool built = ShowGear(temporary, keepCopy);
    *temporary.Handle() = nullptr;
    return built;
}

bool CPreviewWnd::ShowImageFile(const char* path, int page) {
    // The old picture goes first, so a failed load leaves just the background.
    preview_ = QImage();
    if (!path) {
        update();
        return false;
    }
    CGear gear;
    if (gear.LoadPage(path, page, false) != 0) {
        update();
        return false;
    }
    gear.SetColorsRgb(0, 0, -1);
    // No copy is kept, and the gear may end here because the preview is already a separate
    // picture.
    return ShowGear(gear, false);
}

bool CPreviewWnd::ShowPageImage(const TPageImage* image) {
    preview_ = QImage();
    if (!image || !image->block) {
        update();
        return false;
    }
    imageWidth_ = GetImageWidth(image);
    imageHeight_ = GetImageHeight(image);
    scale_ = ScaleFor(imageWidth_, imageHeight_, width(), height());
    if (GetImageBitCount(image) == 1) {
        // A page in file polarity: its set bits are ink, the density preview counts clear bits.
        TPageImage* copy = NewImage();
        if (copy && CopyImage(copy, image) == kImageOk) {
            Invert(copy);
            preview_ = DensityPreview(copy, scale_);
        }
        FreeImage(copy);
    } else {
        // At least one pixel is kept each way: an image 5 pixels wide at scale 17 would otherwise
        // shrink to nothing.
        preview_ = ImageToDibSection(image)
                       .convertToFormat(QImage::Format_RGB32)
                       .scaled(std::max(1, imageWidth_ / scale_), std::max(1, imageHeight_ / scale_),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    update();
    return !preview_.isNull();
}

void CPreviewWnd::Clear() {
    preview_ = QImage();
    crop_ = QRect();
    gear_.ReleaseImages();
    ownsCopy_ = false;
    update();
}

bool CPreviewWnd::FindContentRect(QRect* rect) {
    TPageImage* page = gear_.Image();
    if (!page || !page->block || GetImageBitCount(page) != 1)
        return false;
    const int w = GetImageWidth(page), h = GetImageHeight(page);
    int l = 0, t = 0, r = w - 1, b = h - 1;
    auto bit = [page](int x, int y) { return (GetImageRow(page, y)[x >> 3] >> (7 - (x & 7))) & 1; };
    auto qualifies = [](double share) { return share > kContentLow && share < kContentHigh; };
    // The second pass measures shares inside the narrowed rectangle, where margins no longer
    // dilute them. If a pass finds no usable area, the previous rectangle stands, at first the
    // whole page.
    for (int pass = 0; pass < 2; ++pass) {
        int nl = 0, nr = 0, nt = 0, nb = 0;
        bool left = false;
        for (int x = l; x <= r; x += kBandWidth) {
            const int end = std::min(x + kBandWidth, r + 1);
            long set = 0, all = 0;
            for (int y = t; y <= b; ++y)
                for (int c = x; c < end; ++c, ++all)
                    set += bit(c, y);
            if (all && qualifies(double(set) / all)) {
                // The first qualifying band sets the left edge and the last one the right, so
                // blank gaps between columns stay inside.
                if (!left) {
                    nl = x;
                    left = true;
                }
                nr = end - 1;
            }
        }
        auto rowShare = [&](int y) {
            long set = 0;
            for (int x = l; x <= r; ++x)
                set += bit(x, y);
            return double(set) / std::max(1, r - l + 1);
        };
        for (int y = t, run = 0; y <= b; ++y) {
            run = qualifies(rowShare(y)) ? run + 1 : 0;
            // The edge is the seventh qualifying row in sequence: if rows qualify from 100 on, the
            // top is 106. Any failing row restarts the count, which filters out thin lines and
            // specks.
            if (run > kContentRun) {
                nt = y;
                break;
            }
        }
        for (int y = b, run = 0; y >= t; --y) {
            run = qualifies(rowShare(y)) ? run + 1 : 0;
            if (run > kContentRun) {
                nb = y;
                break;
            }
        }
        if (nl >= nr || nt >= nb)
            break;
        const bool changed = nl != l || nr != r || nt != t || nb != b;
        l = nl, r = nr, t = nt, b = nb;
        if (!changed)
            break;
    }
    // The margin is a 32nd of the shorter side, 77 pixels for 2480 x 3508, and is held within the
    // page.
    const int m = std::min(w / 32, h / 32);
    l = std::max(0, l - m);
    t = std::max(0, t - m);
    r = std::min(w - 1, r + m);
    b = std::min(h - 1, b + m);
    *rect = QRect(QPoint(l / scale_, t / scale_), QPoint(r / scale_, b / scale_));
    return !rect->isEmpty();
}

void CPreviewWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    if (preview_.isNull())
        return;
    position_ = QPoint((width() - preview_.width()) / 2, (height() - preview_.height()) / 2);
    painter.drawImage(position_, preview_);
    if (inverted_) {
        // This mode flips what is already painted and ignores the brush colour.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.fillRect(QRect(position_, preview_.size()), Qt::white);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!crop_.isNull()) {
        // Inverting the pixels under the pen keeps the frame visible on light and dark areas
        // alike. The crop is relative to the picture, so it is moved by the picture's position.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(QPen(Qt::black, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(crop_.normalized().translated(position_));
    }
}

} // namespace images
