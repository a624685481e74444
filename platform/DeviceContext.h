#pragma once
// The device context every drawing goes through: integer device coordinates, a selected pen, brush and
// font, text colour and alignment, raster operation, clip region and viewport origin, with the rules the
// drawing code was written against:
// - Text alignment is computed from the font's integer advances, ascent and descent: left/right/centre
//   on the text's width, and top/baseline/bottom on the cell.
// - A pen of width 0 is one device pixel; dashed and dotted pens wider than one pixel draw solid.
// - A line leaves out its end pixel; a rectangle covers [left, right) x [top, bottom).
// - Polygons fill with the alternate (even-odd) rule.
// - Clip regions are in device coordinates and ignore the viewport origin.
// - The exclusive-or raster operation makes a second drawing remove the first (raster surfaces only).
//
// The base class keeps the state; implementations draw (QtDeviceContext) or log (RecordingDeviceContext).
#include "platform/Color.h"
#include "platform/Font.h"
#include "platform/Geometry.h"

#include <QImage>
#include <QRegion>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Text alignment flags; horizontal and vertical parts combine.
enum TextAlign : unsigned {
    kAlignLeft = 0,
    kAlignRight = 2,
    kAlignCenter = 6,
    kAlignTop = 0,
    kAlignBottom = 8,
    kAlignBaseline = 24,
    kAlignHorizontalMask = 6,
    kAlignVerticalMask = 24,
};

enum class PenStyle { Solid, Dash, Dot, DashDot, DashDotDot, Null };
enum class RasterOp { CopyPen, XorPen, NotXorPen, Not };
enum class BkMode { Transparent, Opaque };
enum class RegionOp { And, Or, Xor, Diff, Copy };
// Block fills of a rectangle with the brush: copy it, or exclusive-or it into the destination.
enum class PatternOp { PatCopy, PatInvert };

struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 0; // 0: one device pixel
    ColorRef color = 0;
    friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
    bool null = false; // a hollow brush fills nothing
    ColorRef color = 0xFFFFFF;
    friend bool operator==(const Brush&, const Brush&) = default;
};

// A clip region in device coordinates.
class Region {
public:
    Region() = default;
    explicit Region(const Rect& r)
        : region_(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height())) {}
    // Combines `a` and `b` into this region.
    void Combine(const Region& a, const Region& b, RegionOp op);
    void Offset(int dx, int dy) { region_.translate(dx, dy); }
    Rect Box() const;
    bool IsEmpty() const { return region_.isEmpty(); }
    bool Contains(Point p) const { return region_.contains(QPoint(p.x, p.y)); }
    const QRegion& Qt() const { return region_; }
    friend bool operator==(const Region& a, const Region& b) { return a.region_ == b.region_; }

private:
    QRegion region_;
};

// An off-screen bitmap that a device context can draw into and another can copy from.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, ColorRef fill = 0xFFFFFF);
    explicit Bitmap(QImage image) : image_(std::move(image)) {}
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    bool IsNull() const { return image_.isNull(); }
    QImage& Image() { return image_; }
    const QImage& Image() const { return image_; }

private:
    QImage image_;
};

class DeviceContext {
public:
    DeviceContext();
    virtual ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // --- state: each selection returns what it replaced -------------------------------------------
    virtual Pen SelectPen(const Pen& pen);
    virtual Brush SelectBrush(const Brush& brush);
    virtual FontRef SelectFont(FontRef font);
    virtual ColorRef SetTextColor(ColorRef color);
    virtual ColorRef SetBkColor(ColorRef color);
    virtual BkMode SetBkMode(BkMode mode);
    virtual unsigned SetTextAlign(unsigned align);
    virtual RasterOp SetRop2(RasterOp op);
    virtual Point SetViewportOrg(Point origin);

    const Pen& GetPen() const { return pen_; }
    const Brush& GetBrush() const { return brush_; }
    const FontRef& GetFont() const { return font_; }
    ColorRef GetTextColor() const { return textColor_; }
    ColorRef GetBkColor() const { return bkColor_; }
    BkMode GetBkMode() const { return bkMode_; }
    unsigned GetTextAlign() const { return align_; }
    RasterOp GetRop2() const { return rop_; }
    Point GetViewportOrg() const { return viewportOrg_; }
    Point GetCurrentPosition() const { return current_; }

    // True while drawing for a printer or a PDF writer.
    virtual bool IsPrinting() const { return false; }

    // --- clipping (device coordinates) ------------------------------------------------------------
    // Null removes the clip region.
    virtual void SelectClipRegion(const Region* region);
    // Combines the current clip region (everything, when none) with `region`.
    virtual void CombineClipRegion(const Region& region, RegionOp op);
    bool HasClipRegion() const { return hasClip_; }
    const Region& GetClipRegion() const { return clip_; }
    // The smallest rectangle around the visible area, in logical coordinates.
    virtual Rect GetClipBox() const;

    // --- text ----------------------------------------------------------------------------------
    // Writes the text at (x, y) with the current alignment, font and text colour. Text for a glyph font
    // is a string of one-byte character codes; for a text font it is UTF-8.
    virtual void TextOut(int x, int y, std::string_view text) = 0;
    // The extent of the text in the selected font: its width and the cell height.
    Size GetTextExtent(std::string_view text) const;
    int GetTextAscent() const;
    int GetTextDescent() const;
    // Metrics of one character code of the selected font; false when there is none.
    bool GetGlyphMetrics(unsigned code, GlyphMetrics& out) const;
    // Advance widths of the codes first..last (A + B + C of each); false without a font.
    bool GetCharWidths(unsigned first, unsigned last, std::vector<int>& out) const;

    // --- lines and shapes ------------------------------------------------------------------------
    void MoveTo(int x, int y) { current_ = {x, y}; }
    // A line with the pen from the current position, leaving out (x, y), which becomes current.
    void LineTo(int x, int y);
    void Line(int x1, int y1, int x2, int y2) {
        MoveTo(x1, y1);
        LineTo(x2, y2);
    }
    virtual void Polyline(const std::vector<Point>& points) = 0;
    // Outlined with the pen and filled with the brush by the alternate rule.
    virtual void Polygon(const std::vector<Point>& points) = 0;
    // Outlined with the pen and filled with the brush; covers [left, right) x [top, bottom).
    virtual void Rectangle(const Rect& r) = 0;
    virtual void Ellipse(const Rect& r) = 0;
    // Cubic Bezier segments: the start point, then three points per segment.
    virtual void PolyBezier(const std::vector<Point>& points) = 0;
    // Fills [left, right) x [top, bottom) with a solid colour, ignoring pen, brush and raster operation.
    virtual void FillSolidRect(const Rect& r, ColorRef color) = 0;
    // Fills the rectangle with the brush, copied or exclusive-or'ed.
    virtual void PatBlt(const Rect& r, PatternOp op) = 0;
    // Copies a bitmap's area (sx, sy, width, height) to (x, y).
    virtual void BitBlt(int x, int y, int width, int height, const Bitmap& source, int sx, int sy) = 0;

protected:
    // Called by LineTo with the line's ends.
    virtual void DrawLine(Point from, Point to) = 0;
    // The text's left baseline point for the current alignment.
    Point AlignedOrigin(int x, int y, std::string_view text) const;

    Pen pen_;
    Brush brush_;
    FontRef font_;
    ColorRef textColor_ = 0;
    ColorRef bkColor_ = 0xFFFFFF;
    BkMode bkMode_ = BkMode::Opaque;
    unsigned align_ = kAlignLeft | kAlignTop;
    RasterOp rop_ = RasterOp::CopyPen;
    Point viewportOrg_;
    Point current_;
    bool hasClip_ = false;
    Region clip_;
};

} // namespace platform
