/*
 * Keeps one page image together with its zoom, its two rectangles and a reduced copy for drawing
 * below 100 percent. Loading copies the page out of its file's list, normalises it, sizes the
 * rectangles and then scales the reduced copy; later changes of zoom or angle repeat the last two
 * steps in that order, since the copy takes its size from displayRect_. Drawing picks the reduced
 * copy or stretches the full image. Saving flips the held pixels for the time of the write.
 * handle_ points at image_, so routines given the handle work on whatever page is held at that
 * moment.
 */
#include "images/Gear.h"

#include "images/Dib.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/Rotation.h"
#include "images/Scanner.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <cstdlib>

namespace images {

namespace {

constexpr int kFullSize = 100; // zoom percent of an unscaled image
constexpr uint32_t kDefaultColour2 = 0xFFFFFF;
constexpr int kEdgeDepth = 1000; // depth of the black bands drawn against a page scrolled to its corner

TPageImage* FullCopy(const TPageImage* image) {
    return CopyImageRect(image, 0, 0, GetImageWidth(image), GetImageHeight(image));
}

// The choice matters with ink clear: under SRCAND white paper keeps what is already there and
// black ink covers it, while SRCCOPY replaces everything. An unlisted code falls back to plain
// painting over.
QPainter::CompositionMode ModeOf(uint32_t rasterOp) {
    switch (rasterOp) {
    case SRCCOPY:
        return QPainter::CompositionMode_Source;
    case SRCPAINT:
        return QPainter::RasterOp_SourceOrDestination;
    case SRCAND:
        return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT:
        return QPainter::RasterOp_SourceXorDestination;
    case NOTSRCCOPY:
        return QPainter::RasterOp_NotSource;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

uint32_t Packed(const uint8_t* rgb) {
    return (static_cast<uint32_t>(rgb[0]) << 16) | (static_cast<uint32_t>(rgb[1]) << 8) | rgb[2];
}

} // namespace

CGear::CGear() {
    ResetScanFrame();
}

CGear::~CGear() {
    FreeImage(image_);
    FreeImage(displayCopy_);
}

void CGear::FreeDisplayCopy() {
    FreeImage(displayCopy_);
    displayCopy_ = nullptr;
}

// Zoom and rectangles survive; only the two images and the status are reset.
void CGear::ReleaseImages() {
    FreeImage(image_);
    image_ = nullptr;
    FreeDisplayCopy();
    status_ = 0;
}

// `page` counts from 1. A missing path leaves the held page in place and only sets the status, but
// once the file exists the old page is dropped, even if loading then fails.
int CGear::LoadPage(const char* path, int page, bool ask) {
    if (!path || !*path || !FileExists(path)) {
        status_ = -1;
        return status_;
    }
    FreeImage(image_);
    image_ = nullptr;
    FreeDisplayCopy();
    int code = 0;
    TImageShell* shell = LoadImageShellBinary(path, &code, ask);
    if (!shell) {
        status_ = kNotAnImage;
    } else if (page < 1 || page > GetShellCount(shell)) {
        status_ = kPageNotInFile;
    } else {
        // A copy is needed because the list is freed below while the gear keeps its page.
        image_ = FullCopy(GetShellImage(shell, page - 1));
        if (image_) {
            // Must come before MakeDisplayCopy: it settles the pixels that get scaled and updates
            // displayRect_, which gives the target size.
            NormalizeImage();
            status_ = 0;
            MakeDisplayCopy();
        } else {
            status_ = -1;
        }
    }
    FreeImageShell(shell);
    return status_;
}

// Takes a copy, so the caller keeps its own image. Neither the zoom nor the rectangles are
// recomputed here.
int CGear::SetImage(TImageHandle handle) {
    if (HasRows()) {
        FreeImage(image_);
        image_ = nullptr;
        FreeDisplayCopy();
    }
    status_ = -1;
    if (ImageHandleHasImage(handle) && (*handle)->block) {
        FreeImage(image_);
        image_ = FullCopy(*handle);
        if (image_) {
            NormalizeBinaryImage(handle_, handle); // takes palette entries 0 and 1
            status_ = 0;
        }
    }
    return status_;
}

// The zoom and both rectangles are taken over even when the image could not be copied. No reduced
// copy is made; Draw does that on first need. The cast is there because Handle() is not const.
int CGear::CopyFrom(const CGear& other) {
    const int rc = SetImage(const_cast<CGear&>(other).Handle());
    zoom_ = other.zoom_;
    displayRect_ = other.displayRect_;
    imageRect_ = other.imageRect_;
    return rc;
}

void CGear::NormalizeImage() {
    if (!image_)
        return;
    NormalizeBinaryImage(handle_, nullptr);
    UpdateDisplayRect();
}

int CGear::RotateImage(double angle) {
    if (!HasRows())
        return -1;
    TRgbQuad* palette = GetImagePalette(image_);
    const bool hasPair = GetImagePaletteSize(image_) >= 2;
    TRgbQuad kept[2] = {};
    if (hasPair) {
        kept[0] = palette[0];
        kept[1] = palette[1];
    }
    const int rc = RotateGearImage(handle_, angle);
    if (hasPair) {
        palette[0] = kept[0];
        palette[1] = kept[1];
    }
    // Turning can change the page's size, so the rectangles are measured again before the copy is
    // scaled to them.
    UpdateDisplayRect();
    MakeDisplayCopy();
    return rc;
}

int CGear::GetImageInfo(int* width, int* height, int* bitCount) {
    if (!HasRows()) {
        status_ = -1;
        return status_;
    }
    if (width)
        *width = GetImageWidth(image_);
    if (height)
        *height = GetImageHeight(image_);
    if (bitCount)
        *bitCount = GetImageBitCount(image_);
    status_ = 0;
    return status_;
}

int CGear::GetImageSize(platform::Size* size) const {
    if (size)
        *size = {GetImageWidth(image_), GetImageHeight(image_)};
    return GetImageBitCount(image_);
}

// The images:: prefix is required: inside the class the plain name finds this member, not the free
// function.
TBitmapInfoHeader* CGear::GetImageHeader() const {
    return HasRows() ? images::GetImageHeader(image_) : nullptr;
}
uint8_t* CGear::GetImageBits() const {
    return HasRows() ? images::GetImageBits(image_) : nullptr;
}

// A gear without rows gets a null header and so answers false.
bool CGear::IsBilevel() const {
    const TBitmapInfoHeader* header = GetImageHeader();
    return header && header->biBitCount < 2 && header->biCompression == 0;
}

int CGear::GetDisplayRect(platform::Rect* rect) {
    if (!image_ || !rect) {
        status_ = -1;
        return status_;
    }
    *rect = displayRect_;
    status_ = 0;
    return status_;
}

// The top left corners stay where they are; only right and bottom move. The product is taken in 64
// bits to avoid overflow and the result is cut, not rounded: 2480 pixels at 33 percent give 818.
void CGear::UpdateDisplayRect() {
    if (!HasRows())
        return;
    const int w = GetImageWidth(image_);
    const int h = GetImageHeight(image_);
    displayRect_.right = displayRect_.left + static_cast<int>(static_cast<int64_t>(w) * zoom_ / kFullSize);
    displayRect_.bottom = displayRect_.top + static_cast<int>(static_cast<int64_t>(h) * zoom_ / kFullSize);
    imageRect_.right = imageRect_.left + w;
    imageRect_.bottom = imageRect_.top + h;
}

int CGear::SetZoom(int zoom) {
    if (!HasRows())
        return -1;
    // At 100 percent or more there is no reduced copy, so the same zoom set again still runs the
    // steps below, which then only refresh the rectangles.
    if (zoom == zoom_ && displayCopy_)
        return 0;
    zoom_ = zoom;
    UpdateDisplayRect();
    MakeDisplayCopy();
    status_ = 0;
    return 0;
}

int CGear::SetDisplayRect(const platform::Rect& rect, int dx, int dy) {
    if (rect.IsEmpty() || !HasRows()) {
        status_ = -1;
        return status_;
    }
    displayRect_ = rect;
    displayRect_.Offset(dx, dy);
    // Derived from the width alone: a rectangle 620 wide over a page of 2480 gives 25 percent,
    // whatever its height.
    zoom_ = displayRect_.Width() * kFullSize / GetImageWidth(image_);
    MakeDisplayCopy();
    status_ = 0;
    return status_;
}

int CGear::FitToWindow(const platform::Size& client, platform::Rect* rect, int* zoom) {
    if (!HasRows() || client.cx <= 0 || client.cy <= 0) {
        status_ = -1;
        return status_;
    }
    const double w = GetImageWidth(image_);
    const double h = GetImageHeight(image_);
    // Picks the side that limits the scale. A 1000 x 2000 page in an 800 x 600 window has ratio
    // 0.5 against 1.33, so the height decides: scale 0.3, rectangle 300 x 600, moved right by 250
    // to centre it, zoom 30.
    const bool taller = w / h < static_cast<double>(client.cx) / client.cy;
    const double scale = taller ? client.cy / h : client.cx / w;
    displayRect_ = {0, 0, static_cast<int>(w * scale), static_cast<int>(h * scale)};
    if (taller) {
        displayRect_.Offset(static_cast<int>(client.cx - w * scale) / 2, 0);
        zoom_ = displayRect_.Height() * kFullSize / static_cast<int>(h);
    } else {
        displayRect_.Offset(0, static_cast<int>(client.cy - h * scale) / 2);
        zoom_ = displayRect_.Width() * kFullSize / static_cast<int>(w);
    }
    // Rounds up where the scale's third decimal says the integer zoom fell short.
    if (static_cast<int64_t>(scale * 1000) % 10 > 5)
        ++zoom_;
    if (rect)
        *rect = displayRect_;
    if (zoom)
        *zoom = zoom_;
    // Runs after the rounding because the rounded zoom decides whether a copy is made: a scale of
    // 0.9965 is cut to 99, its third decimal 6 lifts it to 100, and the page is then drawn by
    // stretching.
    MakeDisplayCopy();
    status_ = 0;
    return status_;
}

// The old copy goes first, so at 100 percent or more none remains. If scaling yields nothing, Draw
// falls back to the full image.
void CGear::MakeDisplayCopy() {
    FreeDisplayCopy();
    if (zoom_ < kFullSize && HasRows())
        displayCopy_ = ScaleImage(image_, displayRect_.Width(), displayRect_.Height(), kDisplayCopyLevel);
}

int CGear::SetOwnerValue(int32_t value) {
    ownerValue_ = value;
    status_ = 0;
    return status_;
}

// Bytes 0x12, 0x34, 0x56 are stored as 0x123456. The white default for colour 2 applies only from
// this call on; a new gear starts with 0.
int CGear::SetColors(const uint8_t* colour1, const uint8_t* colour2, int mode) {
    if (!image_)
        return -1;
    colour1_ = colour1 ? Packed(colour1) : 0;
    colour2_ = colour2 ? Packed(colour2) : kDefaultColour2;
    colourMode_ = mode;
    status_ = 0;
    return status_;
}

// Colour 2 comes before colour 1 here, the reverse of SetColors. Because -1 means none, white has
// to be passed as 0x00FFFFFF; with all 32 bits set, colour 1 would become black.
int CGear::SetColorsRgb(int mode, int32_t colour2, int32_t colour1) {
    if (!image_)
        return -1;
    colour1_ = colour1 == -1 ? 0 : static_cast<uint32_t>(colour1) & 0xFFFFFF;
    colour2_ = colour2 == -1 ? kDefaultColour2 : static_cast<uint32_t>(colour2) & 0xFFFFFF;
    colourMode_ = mode;
    status_ = 0;
    return status_;
}

int CGear::Draw(QPainter& painter, int zoom, bool keepInside) {
    double sx, sy;
    int zoomUsed;
    // At least 1, so that a gear whose rectangles were never sized does not divide by zero.
    const int imageWidth = std::max(1, imageRect_.Width());
    const int imageHeight = std::max(1, imageRect_.Height());
    if (zoom == -1) {
        sx = static_cast<double>(displayRect_.Width()) / imageWidth;
        sy = static_cast<double>(displayRect_.Height()) / imageHeight;
        zoomUsed = zoom_;
    } else {
        sx = sy = zoom * 0.01;
        zoomUsed = zoom;
    }
    // What may need painting: a window's visible part, or the whole scaled image on a printer or bitmap.
    QRect clip;
    QPaintDevice* device = painter.device();
    if (device && device->devType() == QInternal::Widget) {
        const QPointF origin = painter.transform().map(QPointF(0, 0));
        QRect client(0, 0, device->width(), device->height());
        // Expresses the window in the painter's coordinates: if the painter is shifted up by 300,
        // the visible part starts at y = 300.
        client.translate(-origin.toPoint());
        clip = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() & client : client;
    } else {
        clip = QRect(static_cast<int>(imageRect_.left * sx), static_cast<int>(imageRect_.top * sy),
                     static_cast<int>(imageRect_.Width() * sx), static_cast<int>(imageRect_.Height() * sy));
    }
    if (!HasRows())
        return -1;
    if (zoomUsed < kFullSize && !displayCopy_)
        MakeDisplayCopy();
    // The reduced copy is painted as a plain replacement, so every other raster operation has to
    // take the stretching path.
    const bool useCopy = displayCopy_ && zoomUsed < kFullSize && rasterOp_ == SRCCOPY;
    TPageImage* source = useCopy ? displayCopy_ : image_;
    // Colours changed in the page's palette since the copy was made would otherwise not show.
    if (useCopy && GetImagePaletteSize(image_) >= 2) {
        GetImagePalette(displayCopy_)[0] = GetImagePalette(image_)[0];
        GetImagePalette(displayCopy_)[1] = GetImagePalette(image_)[1];
    }
    const int rows = GetImageHeight(source);
    const QPoint target(displayRect_.left + clip.left(), displayRect_.top + clip.top());
    painter.save();
    if (useCopy) {
        int column = clip.left();
        int row = clip.top(); // from the top
        if (keepInside) {
            // Slides the source back so that its right edge ends with the copy: for a copy 500
            // wide and a clip of 200 at 400, the column becomes 300. If the copy is narrower than
            // the clip the result is negative, which the limit below lifts to 0.
            if (GetImageWidth(source) < clip.right() + 1)
                column = GetImageWidth(source) - clip.width();
            if (clip.top() < 0)
                row = 0;
            column = std::max(column, 0);
            row = std::max(row, 0);
        }
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(
            target, ImageRectToQImage(source, column, row, clip.width(), std::min(clip.height(), rows)));
        // The bands lie outside the target, to its left and above it.
        if (displayRect_.left <= 0 && displayRect_.top <= 0) {
            painter.fillRect(QRect(target.x() - kEdgeDepth, target.y(), kEdgeDepth, clip.height()),
                             Qt::black);
            painter.fillRect(QRect(target.x(), target.y() - kEdgeDepth, clip.width(), kEdgeDepth), Qt::black);
        }
    } else if (sx > 0 && sy > 0) {
        // Maps the clip back to page pixels: at 200 percent, a 400 x 300 clip at (100, 50) reads
        // 200 x 150 pixels at (50, 25). The scales are divisors, hence the test above.
        const QRect sourceRect(static_cast<int>(clip.left() / sx), static_cast<int>(clip.top() / sy),
                               static_cast<int>(clip.width() / sx), static_cast<int>(clip.height() / sy));
        const QImage part = ImageRectToQImage(source, sourceRect.x(), sourceRect.y(), sourceRect.width(),
                                              sourceRect.height());
        if (!part.isNull()) {
            painter.setCompositionMode(ModeOf(rasterOp_));
            painter.drawImage(QRect(target, clip.size()), part);
        }
    }
    painter.restore();
    status_ = 0;
    return 0;
}

int CGear::SaveImage(const char* path, int code, int append) {
    if (!HasRows() || !path || !*path) {
        status_ = -1;
        return status_;
    }
    // Flips the held image itself and not a copy, so no path may return before the second
    // InvertImage, or the page would stay reversed on screen.
    InvertImage(image_); // to file polarity: ink set
    int rc = -1;
    // Null also when the file cannot be loaded as TIFF; the page is then written on its own.
    TImageShell* existing = append > 0 ? LoadTiffShellBinary(path, false) : nullptr;
    if (existing) {
        TPageImage* copy = NewImage();
        // The list needs a block of its own, since it is freed below while image_ lives on. If
        // either step fails, the copy still owns its block and is freed whole.
        if (copy && CopyImage(copy, image_) == kImageOk && PutInShell(existing, copy) == kImageOk) {
            std::free(copy); // the block went to the list
            rc = SaveImageShell(path, existing, code);
        } else {
            FreeImage(copy);
        }
        FreeImageShell(existing);
    } else {
        rc = images::SaveImage(path, image_, code);
    }
    InvertImage(image_);
    // A page that was not written is reported, also when it was to be appended.
    status_ = rc == kImageOk ? 0 : -1;
    return status_;
}

} // namespace images
