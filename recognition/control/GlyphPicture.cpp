/*
 * Cuts a glyph's ink out of the run-length page and gives pixel access to it, either as cut out or
 * resampled to a 64 x 64 grid. CutOutInk builds the bitmap, CImage owns a private copy of it, and
 * Attach points a picture at that image and fills the grid. Reads outside a picture answer -1,
 * which is also what ends the run walks at the border.
 */
#include "recognition/control/GlyphPicture.h"

#include "images/ImageOps.h"
#include "recognition/control/LocStem.h"
#include "recognition/control/RleImage.h"

#include <algorithm>
#include <cmath>

namespace recognition {

// The carry needs a digit above 5, so fractions round up only from about .56: 2.5 gives 2, while
// 2.57 goes 257, 26.7, 3.67 and gives 3. The trained values rest on features rounded this way, so
// ordinary rounding would shift them.
int RoundFeature(double x) {
    // Each step looks at one decimal: above 5 it carries into the next one up.
    double y = x * 100;
    if (static_cast<long long>(std::trunc(y)) % 10 > 5)
        y += 10;
    y *= 0.1;
    if (static_cast<long long>(std::trunc(y)) % 10 > 5)
        y += 10;
    y *= 0.1;
    return static_cast<int>(std::trunc(y));
}

CImage::CImage(const images::TPageImage* source) {
    if (!source)
        return;
    images::GetImageSize(source, &width_, &height_);
    image_ = images::CopyImageRect(source, 0, 0, width_, height_);
    if (!image_)
        width_ = height_ = 0;
}

CImage::~CImage() {
    if (image_)
        images::FreeImage(image_);
}

int CImage::GetBit(int x, int y) const {
    // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted by 5. The range
    // is not checked here, so callers must stay inside the image.
    return (images::GetImageRow(image_, y)[x >> 3] >> (7 - (x & 7))) & 1;
}

std::unique_ptr<CImage> CutOutInk(const CRleImage& rle, const TLocRect& box) {
    const int left = std::max(0, box.left);
    const int top = std::max(0, box.top);
    const int right = std::min(rle.Width(), box.right);
    const int bottom = std::min(rle.Height(), box.bottom);
    if (right <= left || bottom <= top)
        return nullptr;
    // Height comes before width in this call.
    images::TPageImage* cut = images::CreateBlankImage(bottom - top, right - left);
    if (!cut)
        return nullptr;
    // The blank image is all clear bits; the ink is set run by run, as the inverted page would hold it.
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = images::GetImageRow(cut, y - top);
        CRleImage::ForEachInkRun(rle.GetRow(y), left, right, [&](int start, int end) {
            for (int x = std::max(start, left); x < std::min(end, right); ++x)
                row[(x - left) >> 3] |= static_cast<uint8_t>(0x80 >> ((x - left) & 7));
        });
    }
    // CImage copies its source, so the cut is still owned here and must be freed. A width of 0
    // afterwards means that the copy failed.
    auto image = std::make_unique<CImage>(cut);
    images::FreeImage(cut);
    if (image->Width() == 0)
        return nullptr;
    return image;
}

int CPictureInterface::GetPixel(int x, int y) const {
    if (!image_)
        return -1;
    const int px = left_ + x;
    const int py = top_ + y;
    // The right and bottom bounds are inclusive here.
    if (px < 0 || px > right_ || py < 0 || py > bottom_)
        return -1;
    return image_->GetBit(px, py);
}

int CPictureInterface::GetWidth() const {
    return std::max(1, right_ - left_);
}

int CPictureInterface::GetHeight() const {
    return std::max(1, bottom_ - top_);
}

TPictureRun CPictureInterface::Walk(TPicturePoint p, int dx, int dy) const {
    TPictureRun run;
    run.value = GetPixelAt(p);
    run.first = run.end = p;
    // A start outside the picture must leave here: its value -1 would match every further pixel
    // outside, and the loops would not end.
    if (run.value < 0)
        return run;
    int forward = 0;
    TPicturePoint q = p;
    while (GetPixelAt(q) == run.value) {
        ++forward;
        q = {q.x + dx, q.y + dy};
    }
    run.end = q;
    int backward = 0;
    q = p;
    while (GetPixelAt(q) == run.value) {
        ++backward;
        q = {q.x - dx, q.y - dy};
    }
    run.first = {q.x + dx, q.y + dy};
    // The start pixel is counted both ways, hence the - 1. From y = 5 in ink at 3 to 7, forward
    // and backward are 3 each: length 5, first 3, end 8, one past the run.
    run.length = forward + backward - 1;
    return run;
}

int CNormalizedPictureInterface::GetPixel(int x, int y) const {
    if (!normalized_)
        return CPictureInterface::GetPixel(x, y);
    if (x < 0 || y < 0 || x >= kGridSize || y >= kGridSize)
        return -1;
    return grid_[static_cast<size_t>(x * kGridSize + y)];
}

int CNormalizedPictureInterface::GetWidth() const {
    return normalized_ ? kGridSize : CPictureInterface::GetWidth();
}

int CNormalizedPictureInterface::GetHeight() const {
    return normalized_ ? kGridSize : CPictureInterface::GetHeight();
}

void CNormalizedPictureInterface::Attach(const CImage& image) {
    // Only the address is kept, so the image must outlive any pixel read outside normalised mode;
    // the grid holds its own values.
    image_ = &image;
    left_ = top_ = 0;
    right_ = image.Width() - 1;
    bottom_ = image.Height() - 1;
    Resample();
}

void CNormalizedPictureInterface::Resample() {
    const bool saved = normalized_;
    normalized_ = false;
    const int width = CPictureInterface::GetWidth();
    const int height = CPictureInterface::GetHeight();
    for (int r = 0; r < kGridSize; ++r) {
        // Each grid cell takes one source pixel without averaging. A height of 128 reads every
        // second row, so a one-pixel line can vanish; a height of 32 reads each row twice.
        const int y = RoundFeature(double(r) * height / kGridSize);
        for (int c = 0; c < kGridSize; ++c) {
            const int x = RoundFeature(double(c) * width / kGridSize);
            // Outside the picture reads as ink: a cut-out narrower than the grid fills its margin.
            const int v = CPictureInterface::GetPixel(x, y);
            grid_[static_cast<size_t>(c * kGridSize + r)] = v < 0 ? 1 : v;
        }
    }
    normalized_ = saved;
}

} // namespace recognition
