/*
 * Holds the drawing state and the arithmetic that needs no surface: clip regions, text measures
 * and text placement. Each selection hands back the previous value, so a caller can put it back
 * after drawing. LineTo passes its ends to the derived class's DrawLine, and AlignedOrigin turns a
 * text position into the baseline point for the derived classes. Without a font, the measuring
 * calls return zeros or false.
 */
#include "platform/DeviceContext.h"

#include <QPainter>

namespace platform {

void Region::Combine(const Region& a, const Region& b, RegionOp op) {
    switch (op) {
    case RegionOp::And:
        region_ = a.region_.intersected(b.region_);
        break;
    case RegionOp::Or:
        region_ = a.region_.united(b.region_);
        break;
    case RegionOp::Xor:
        region_ = a.region_.xored(b.region_);
        break;
    case RegionOp::Diff:
        region_ = a.region_.subtracted(b.region_);
        break;
    case RegionOp::Copy:
        region_ = a.region_;
        break;
    }
}

Rect Region::Box() const {
    if (region_.isEmpty())
        return {};
    QRect r = region_.boundingRect();
    // The right and bottom edges are exclusive, while QRect::right() is left + width - 1: left 10
    // and width 5 give 15 here, not 14.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// A size below 1 is raised to one pixel, since a QImage without area is null and cannot be painted
// on.
Bitmap::Bitmap(int width, int height, ColorRef fill)
    : image_(std::max(1, width), std::max(1, height), QImage::Format_RGB32) {
    image_.fill(QColor::fromRgb(ToArgb(fill)));
}

DeviceContext::DeviceContext() = default;
DeviceContext::~DeviceContext() = default;

Pen DeviceContext::SelectPen(const Pen& pen) {
    return std::exchange(pen_, pen);
}
Brush DeviceContext::SelectBrush(const Brush& brush) {
    return std::exchange(brush_, brush);
}
FontRef DeviceContext::SelectFont(FontRef font) {
    if (!font)
        return font_; // nothing to select: the current font stays
    return std::exchange(font_, std::move(font));
}
ColorRef DeviceContext::SetTextColor(ColorRef color) {
    return std::exchange(textColor_, color);
}
ColorRef DeviceContext::SetBkColor(ColorRef color) {
    return std::exchange(bkColor_, color);
}
BkMode DeviceContext::SetBkMode(BkMode mode) {
    return std::exchange(bkMode_, mode);
}
unsigned DeviceContext::SetTextAlign(unsigned align) {
    return std::exchange(align_, align);
}
RasterOp DeviceContext::SetRop2(RasterOp op) {
    return std::exchange(rop_, op);
}
Point DeviceContext::SetViewportOrg(Point origin) {
    return std::exchange(viewportOrg_, origin);
}

void DeviceContext::SelectClipRegion(const Region* region) {
    hasClip_ = region != nullptr;
    // The region is copied, so the caller's may go away afterwards.
    clip_ = region ? *region : Region();
}

void DeviceContext::CombineClipRegion(const Region& region, RegionOp op) {
    if (!hasClip_) {
        // No clip region means everything is visible.
        Region everything(Rect(-(1 << 24), -(1 << 24), 1 << 24, 1 << 24));
        clip_.Combine(everything, region, op);
    } else {
        Region current = clip_;
        clip_.Combine(current, region, op);
    }
    // Set even when the result is empty: an empty clip region hides everything, whereas having
    // none hides nothing.
    hasClip_ = true;
}

Rect DeviceContext::GetClipBox() const {
    if (!hasClip_)
        return Rect(-(1 << 24), -(1 << 24), 1 << 24, 1 << 24);
    Rect box = clip_.Box();
    // Takes the box from device to logical coordinates: a left edge of 100 with the origin at 30
    // becomes 70.
    box.Offset(-viewportOrg_.x, -viewportOrg_.y);
    return box;
}

Size DeviceContext::GetTextExtent(std::string_view text) const {
    if (!font_)
        return {};
    return {font_->TextWidth(text), font_->Height()};
}

int DeviceContext::GetTextAscent() const {
    return font_ ? font_->Ascent() : 0;
}
int DeviceContext::GetTextDescent() const {
    return font_ ? font_->Descent() : 0;
}

bool DeviceContext::GetGlyphMetrics(unsigned code, GlyphMetrics& out) const {
    return font_ && font_->Metrics(code, out);
}

bool DeviceContext::GetCharWidths(unsigned first, unsigned last, std::vector<int>& out) const {
    out.clear();
    // Codes are single bytes. An inverted range or one past 255 leaves the list empty.
    if (!font_ || last < first || last > 255)
        return false;
    for (unsigned c = first; c <= last; ++c)
        out.push_back(font_->CharWidth(c));
    return true;
}

void DeviceContext::LineTo(int x, int y) {
    Point from = current_;
    // Updated before drawing, so DrawLine gets the start as an argument and already finds the end
    // as the current position.
    current_ = {x, y};
    DrawLine(from, current_);
}

// For a text 40 wide with ascent 12 and descent 3 at (100, 50), right and bottom give (60, 47),
// centre and top give (80, 62).
Point DeviceContext::AlignedOrigin(int x, int y, std::string_view text) const {
    if (!font_)
        return {x, y};
    // The masked field is compared whole because the flags share bits: centre (6) contains right
    // (2), and baseline (24) contains bottom (8).
    switch (align_ & kAlignHorizontalMask) {
    case kAlignRight:
        x -= font_->TextWidth(text);
        break;
    case kAlignCenter:
        x -= font_->TextWidth(text) / 2;
        break;
    default:
        break;
    }
    switch (align_ & kAlignVerticalMask) {
    case kAlignBaseline:
        break;
    case kAlignBottom:
        y -= font_->Descent();
        break;
    default: // top
        y += font_->Ascent();
        break;
    }
    return {x, y};
}

} // namespace platform
