/*
 * Each override turns its call into one RecordedCall, appended to a single list through Add. Calls
 * that change state are logged and then passed on to DeviceContext, which answers for them.
 * Drawing calls end at the log, and TextOut and PatBlt read the inherited state to note what was
 * in force at that moment. Coordinates are logged as the caller gave them, with no viewport origin
 * added. CallsOf and Dump read the list back in call order.
 */
#include "platform/RecordingDeviceContext.h"

#include <cstdio>

namespace platform {

// Only TextOut gets the extra part with alignment, font, colour and bytes. For other operations
// the colour stays in the field, so two SelectPen calls that differ only in colour give the same
// line.
std::string RecordedCall::ToString() const {
    std::string s = op;
    for (int a : args)
        s += " " + std::to_string(a);
    if (op == "TextOut") {
        char buf[64];
        std::snprintf(buf, sizeof buf, " align=%u %s/%d #%06X [", align, fontFace.c_str(), fontHeight,
                      static_cast<unsigned>(color));
        s += buf;
        bool first = true;
        // Unsigned, because a plain char from 0x80 up may be negative, and would then print as
        // FFFFFF80 instead of 80.
        for (unsigned char c : text) {
            std::snprintf(buf, sizeof buf, first ? "%02X" : " %02X", c);
            s += buf;
            first = false;
        }
        s += "]";
    }
    return s;
}

// Returns copies, so the result stays usable after Clear or further drawing.
std::vector<RecordedCall> RecordingDeviceContext::CallsOf(const std::string& op) const {
    std::vector<RecordedCall> out;
    for (const RecordedCall& c : calls_)
        if (c.op == op)
            out.push_back(c);
    return out;
}

std::string RecordingDeviceContext::Dump() const {
    std::string s;
    for (const RecordedCall& c : calls_)
        s += c.ToString() + "\n";
    return s;
}

// The reference points into calls_, so the next Add or a Clear can invalidate it. Callers fill in
// the remaining fields at once and don't keep it.
RecordedCall& RecordingDeviceContext::Add(std::string op, std::vector<int> args) {
    RecordedCall call;
    call.op = std::move(op);
    call.args = std::move(args);
    calls_.push_back(std::move(call));
    return calls_.back();
}

// Points (1,2) and (3,4) become 1 2 3 4, so the number of points is half the number of arguments.
std::vector<int> RecordingDeviceContext::Flatten(const std::vector<Point>& points) {
    std::vector<int> v;
    for (const Point& p : points) {
        v.push_back(p.x);
        v.push_back(p.y);
    }
    return v;
}

Pen RecordingDeviceContext::SelectPen(const Pen& pen) {
    Add("SelectPen", {static_cast<int>(pen.style), pen.width}).color = pen.color;
    return DeviceContext::SelectPen(pen);
}
Brush RecordingDeviceContext::SelectBrush(const Brush& brush) {
    Add("SelectBrush", {brush.null ? 1 : 0}).color = brush.color;
    return DeviceContext::SelectBrush(brush);
}
// A null font leaves no entry but still reaches the base class. The descriptor is read before the
// font is moved away.
FontRef RecordingDeviceContext::SelectFont(FontRef font) {
    if (font) {
        RecordedCall& c = Add("SelectFont", {font->Desc().height});
        c.fontFace = font->Desc().faceName;
        c.fontHeight = font->Desc().height;
    }
    return DeviceContext::SelectFont(std::move(font));
}
ColorRef RecordingDeviceContext::SetTextColor(ColorRef color) {
    Add("SetTextColor", {}).color = color;
    return DeviceContext::SetTextColor(color);
}
ColorRef RecordingDeviceContext::SetBkColor(ColorRef color) {
    Add("SetBkColor", {}).color = color;
    return DeviceContext::SetBkColor(color);
}
BkMode RecordingDeviceContext::SetBkMode(BkMode mode) {
    Add("SetBkMode", {static_cast<int>(mode)});
    return DeviceContext::SetBkMode(mode);
}
unsigned RecordingDeviceContext::SetTextAlign(unsigned align) {
    Add("SetTextAlign", {static_cast<int>(align)});
    return DeviceContext::SetTextAlign(align);
}
RasterOp RecordingDeviceContext::SetRop2(RasterOp op) {
    Add("SetRop2", {static_cast<int>(op)});
    return DeviceContext::SetRop2(op);
}
Point RecordingDeviceContext::SetViewportOrg(Point origin) {
    Add("SetViewportOrg", {origin.x, origin.y});
    return DeviceContext::SetViewportOrg(origin);
}
// Removing the clip is logged under a name of its own, without arguments. A region is logged by
// its bounding box alone, so different shapes with equal boxes look the same.
void RecordingDeviceContext::SelectClipRegion(const Region* region) {
    Rect b = region ? region->Box() : Rect();
    Add(region ? "SelectClipRegion" : "RemoveClipRegion",
        region ? std::vector<int>{b.left, b.top, b.right, b.bottom} : std::vector<int>{});
    DeviceContext::SelectClipRegion(region);
}
void RecordingDeviceContext::CombineClipRegion(const Region& region, RegionOp op) {
    Rect b = region.Box();
    Add("CombineClipRegion", {static_cast<int>(op), b.left, b.top, b.right, b.bottom});
    DeviceContext::CombineClipRegion(region, op);
}

// Copies the alignment, colour and font now, since later selections must not change this entry.
// With no font selected the face stays empty and the height 0.
void RecordingDeviceContext::TextOut(int x, int y, std::string_view text) {
    RecordedCall& c = Add("TextOut", {x, y});
    c.text = std::string(text);
    c.align = align_;
    c.color = textColor_;
    if (font_) {
        c.fontFace = font_->Desc().faceName;
        c.fontHeight = font_->Desc().height;
    }
}
// Logged as "LineTo" but with both ends, start first, so an entry can be checked without following
// the current position.
void RecordingDeviceContext::DrawLine(Point from, Point to) {
    Add("LineTo", {from.x, from.y, to.x, to.y});
}
void RecordingDeviceContext::Polyline(const std::vector<Point>& points) {
    Add("Polyline", Flatten(points));
}
void RecordingDeviceContext::Polygon(const std::vector<Point>& points) {
    Add("Polygon", Flatten(points));
}
void RecordingDeviceContext::Rectangle(const Rect& r) {
    Add("Rectangle", {r.left, r.top, r.right, r.bottom});
}
void RecordingDeviceContext::Ellipse(const Rect& r) {
    Add("Ellipse", {r.left, r.top, r.right, r.bottom});
}
void RecordingDeviceContext::PolyBezier(const std::vector<Point>& points) {
    Add("PolyBezier", Flatten(points));
}
void RecordingDeviceContext::FillSolidRect(const Rect& r, ColorRef color) {
    Add("FillSolidRect", {r.left, r.top, r.right, r.bottom}).color = color;
}
// The colour comes from the brush selected at this moment, and the operation follows the four
// edges as the fifth argument.
void RecordingDeviceContext::PatBlt(const Rect& r, PatternOp op) {
    Add("PatBlt", {r.left, r.top, r.right, r.bottom, static_cast<int>(op)}).color = brush_.color;
}
// Only the geometry is kept; the entry does not tell which bitmap was the source.
void RecordingDeviceContext::BitBlt(int x, int y, int width, int height, const Bitmap&, int sx, int sy) {
    Add("BitBlt", {x, y, width, height, sx, sy});
}

} // namespace platform
