/*
 * Draws lines, shapes, text and bitmaps with a QPainter, following the pixel rules of window-style
 * device contexts, where a line omits its end pixel and a rectangle's size includes its outline.
 * The selected pen, brush, font, clip and raster mode are kept as plain state and turned into
 * painter settings as each call draws, so no call relies on the pen or brush that an earlier one
 * left in the painter. Points pass through Dev first. On a printer the inverting modes fall back
 * to plain painting. Along the way `drewColour_` records operations that may have produced colour.
 */
#include "platform/QtDeviceContext.h"

#include <QGlyphRun>
#include <QPainterPath>
#include <QPolygon>
#include <cstdlib>

namespace platform {

namespace {

QColor ToQColor(ColorRef c) {
    // fromRgb ignores the alpha bits, so the resulting colours are opaque.
    return QColor::fromRgb(ToArgb(c));
}

Qt::PenStyle QtStyle(PenStyle s) {
    switch (s) {
    case PenStyle::Dash:
        return Qt::DashLine;
    case PenStyle::Dot:
        return Qt::DotLine;
    case PenStyle::DashDot:
        return Qt::DashDotLine;
    case PenStyle::DashDotDot:
        return Qt::DashDotDotLine;
    case PenStyle::Null:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

} // namespace

// This context owns its painter, which stays active on the device until the destructor ends it, so
// the device must outlive the context.
QtDeviceContext::QtDeviceContext(QPaintDevice* device, bool printing)
    : owned_(std::make_unique<QPainter>(device)), painter_(owned_.get()), printing_(printing) {
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::TextAntialiasing, true);
}

QtDeviceContext::QtDeviceContext(Bitmap& bitmap) : QtDeviceContext(&bitmap.Image(), false) {}

// Borrows the caller's painter: its state is saved here and restored by the destructor, so saves
// and restores made in between must balance. The transform is reset because Dev's results are used
// directly as the painter's coordinates.
QtDeviceContext::QtDeviceContext(QPainter& painter, bool printing) : painter_(&painter), printing_(printing) {
    painter_->save();
    painter_->resetTransform();
    painter_->setRenderHint(QPainter::Antialiasing, false);
}

QtDeviceContext::~QtDeviceContext() {
    if (owned_)
        owned_->end();
    else
        painter_->restore();
}

void QtDeviceContext::ApplyClip() {
    // Having no clip differs from having an empty one: the former lets everything through, the
    // latter nothing.
    if (hasClip_)
        painter_->setClipRegion(clip_.Qt());
    else
        painter_->setClipping(false);
}

void QtDeviceContext::SelectClipRegion(const Region* region) {
    DeviceContext::SelectClipRegion(region);
    // Runs after the base call, so that the painter gets the clip state that call leaves behind.
    ApplyClip();
}

void QtDeviceContext::CombineClipRegion(const Region& region, RegionOp op) {
    DeviceContext::CombineClipRegion(region, op);
    ApplyClip();
}

void QtDeviceContext::PrepareComposition() {
    // Exclusive-or only exists on raster surfaces; a printer draws the plain colour.
    if (printing_) {
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    // Once set, the flag stays set here. Inverting modes combine with what is already on the
    // surface, so the result may be coloured even when the pen is not.
    drewColour_ = drewColour_ || rop_ != RasterOp::CopyPen;
    switch (rop_) {
    case RasterOp::XorPen:
        painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    case RasterOp::NotXorPen:
        painter_->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        break;
    case RasterOp::Not:
        painter_->setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    default:
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
}

// Sets mode, pen and brush for one shape. Callers that must not fill pass false, which matters for
// open curves, since the painter would otherwise fill the path.
void QtDeviceContext::PrepareShape(bool withBrush) {
    PrepareComposition();
    if (pen_.style == PenStyle::Null) {
        painter_->setPen(Qt::NoPen);
    } else {
        Uses(pen_.color);
        QPen pen(ToQColor(pen_.color));
        if (pen_.width <= 1) {
            pen.setWidth(0); // cosmetic: one device pixel
            pen.setStyle(QtStyle(pen_.style));
        } else {
            // Wide pens are solid whatever their style, with round ends and joins.
            pen.setWidth(pen_.width);
            pen.setStyle(Qt::SolidLine);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
        }
        painter_->setPen(pen);
    }
    if (withBrush && !brush_.null) {
        Uses(brush_.color);
        painter_->setBrush(ToQColor(brush_.color));
    } else
        painter_->setBrush(Qt::NoBrush);
}

void QtDeviceContext::DrawLine(Point from, Point to) {
    if (pen_.style == PenStyle::Null || from == to)
        return;
    PrepareShape(false);
    // Both ends are converted before shortening, so the step back is one pixel of the device.
    QPoint a = Dev(from), b = Dev(to);
    if (pen_.width <= 1) {
        // The end pixel stays out: step the end back by one pixel along the major axis.
        int dx = b.x() - a.x(), dy = b.y() - a.y();
        // From (0,0) to (10,5): dx is 10 and sx is 1, so ny is 5 * 9 / 10 = 4 and the line ends at
        // (9,4), still on its slope. dx can be 0 in this branch only if dy is 0 too, and then the
        // division is skipped. The product is widened to long long so that large coordinates do
        // not overflow.
        if (std::abs(dx) >= std::abs(dy)) {
            int sx = dx > 0 ? 1 : -1;
            int ny = a.y() + (dy == 0 ? 0 : static_cast<int>((long long)dy * (dx - sx) / dx));
            b = QPoint(b.x() - sx, ny);
        } else {
            int sy = dy > 0 ? 1 : -1;
            int nx = a.x() + (dx == 0 ? 0 : static_cast<int>((long long)dx * (dy - sy) / dy));
            b = QPoint(nx, b.y() - sy);
        }
    }
    painter_->drawLine(a, b);
}

void QtDeviceContext::TextOut(int x, int y, std::string_view text) {
    if (!font_ || text.empty())
        return;
    PrepareComposition();
    const Font& font = *font_;
    int width = font.TextWidth(text);
    // Escapement is in tenths of a degree: 900 means 90 degrees.
    double angle = font.Desc().escapement / 10.0;
    QPoint at = Dev(x, y);
    // Rotated text is drawn around its reference point: the origin moves there, and alignment is
    // then worked out from (0,0). The save is undone at the end, so that later calls see no
    // rotation.
    if (angle != 0) {
        painter_->save();
        painter_->translate(at);
        painter_->rotate(-angle); // counter-clockwise, as the stored escapement means
        at = QPoint(0, 0);
    }
    Point o = AlignedOrigin(at.x(), at.y(), text);
    if (bkMode_ == BkMode::Opaque) {
        Uses(bkColor_);
        // `o.y` is the baseline, so the box starts one ascent above it: with baseline 100, ascent
        // 12 and height 15 it covers rows 88 to 102. It is filled before the text, which it would
        // otherwise cover.
        painter_->fillRect(QRect(o.x, o.y - font.Ascent(), width, font.Height()), ToQColor(bkColor_));
    }
    Uses(textColor_);
    painter_->setPen(ToQColor(textColor_));
    if (font.IsGlyphFont()) {
        std::vector<quint32> indexes;
        std::vector<int> advances;
        font.Glyphs(text, indexes, advances);
        QList<quint32> glyphs(indexes.begin(), indexes.end());
        QList<QPointF> positions;
        // Positions are relative to the run's start: advances 5, 7 and 6 put the glyphs at 0, 5
        // and 12. The run itself is then placed at the aligned origin.
        int pen = 0;
        for (int a : advances) {
            positions.append(QPointF(pen, 0));
            pen += a;
        }
        QGlyphRun run;
        run.setRawFont(font.RawFont());
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter_->drawGlyphRun(QPointF(o.x, o.y), run);
    } else {
        painter_->setFont(font.QtFont());
        std::vector<QString> chars;
        std::vector<int> advances;
        font.Characters(text, chars, advances);
        // Each character is drawn separately at a whole-pixel position, so the spacing follows the
        // font object's advances and not Qt's own layout of the string.
        int pen = o.x;
        for (size_t i = 0; i < chars.size(); ++i) {
            painter_->drawText(QPoint(pen, o.y), chars[i]);
            pen += advances[i];
        }
    }
    if (angle != 0)
        painter_->restore();
}

void QtDeviceContext::Polyline(const std::vector<Point>& points) {
    if (points.size() < 2)
        return;
    // Each thin segment omits its end pixel and the next one starts there, so a joint is not drawn
    // twice, which would cancel it under exclusive-or. The last point stays undrawn.
    for (size_t i = 1; i < points.size(); ++i)
        DrawLine(points[i - 1], points[i]);
}

void QtDeviceContext::Polygon(const std::vector<Point>& points) {
    if (points.size() < 2)
        return;
    PrepareShape(true);
    QPolygon poly;
    for (const Point& p : points)
        poly << Dev(p);
    // The painter closes the outline from the last point to the first. With the odd-even rule,
    // areas enclosed twice, such as the middle of a five-pointed star, stay unfilled.
    painter_->drawPolygon(poly, Qt::OddEvenFill);
}

void QtDeviceContext::Rectangle(const Rect& r) {
    if (r.IsEmpty())
        return;
    PrepareShape(true);
    QPoint tl = Dev(r.left, r.top);
    if (pen_.style == PenStyle::Null) {
        // Without an outline the filled area is one pixel smaller each way.
        if (!brush_.null)
            painter_->fillRect(QRect(tl.x(), tl.y(), r.Width() - 1, r.Height() - 1), ToQColor(brush_.color));
        return;
    }
    if (pen_.width <= 1) {
        if (!brush_.null)
            painter_->fillRect(QRect(tl.x(), tl.y(), r.Width(), r.Height()), ToQColor(brush_.color));
        // A solid outline in the fill's colour adds no pixel (colours are opaque), unless exclusive-or
        // would take the edge back: thin filled bars such as staff lines skip the costly stroke.
        if (!brush_.null && pen_.style == PenStyle::Solid && pen_.color == brush_.color &&
            (printing_ || rop_ == RasterOp::CopyPen))
            return;
        // The fill is already done, so the brush is switched off; filling again under exclusive-or
        // would take it back. drawRect's one-pixel outline reaches one pixel beyond the given
        // size, hence the minus one: a width of 10 passes 9 and covers 10 pixels.
        painter_->setBrush(Qt::NoBrush);
        painter_->drawRect(QRect(tl.x(), tl.y(), r.Width() - 1, r.Height() - 1));
        return;
    }
    // A wide pen's outline is centred inside the rectangle's edges.
    int w = pen_.width;
    // PrepareShape gave wide pens round joins; a miter join keeps the rectangle's corners square.
    QPen pen = painter_->pen();
    pen.setJoinStyle(Qt::MiterJoin);
    painter_->setPen(pen);
    // With a pen of 4 and a width of 20, the path runs from 2 to 18 and the stroke covers 0 to 20.
    // The brush is still set, so this call fills the inside as well.
    painter_->drawRect(QRectF(tl.x() + w / 2.0, tl.y() + w / 2.0, r.Width() - w, r.Height() - w));
}

void QtDeviceContext::Ellipse(const Rect& r) {
    if (r.IsEmpty())
        return;
    PrepareShape(true);
    QPoint tl = Dev(r.left, r.top);
    // One less each way, as the outline's own pixel makes up the full size.
    painter_->drawEllipse(QRect(tl.x(), tl.y(), r.Width() - 1, r.Height() - 1));
}

void QtDeviceContext::PolyBezier(const std::vector<Point>& points) {
    if (points.size() < 4)
        return;
    PrepareShape(false);
    QPainterPath path(Dev(points[0]));
    // Each curve starts where the previous one ended and takes three more points. Leftover points
    // are ignored: six points give one curve, from points 0 to 3.
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(Dev(points[i]), Dev(points[i + 1]), Dev(points[i + 2]));
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->drawPath(path);
}

void QtDeviceContext::FillSolidRect(const Rect& r, ColorRef color) {
    if (r.IsEmpty())
        return;
    Uses(color);
    // Set here because the painter may still hold an inverting mode from an earlier call; this
    // fill ignores the selected raster mode, pen and brush.
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPoint tl = Dev(r.left, r.top);
    painter_->fillRect(QRect(tl.x(), tl.y(), r.Width(), r.Height()), ToQColor(color));
}

void QtDeviceContext::PatBlt(const Rect& r, PatternOp op) {
    if (r.IsEmpty() || brush_.null)
        return;
    Uses(brush_.color);
    // Inverting exclusive-ors the brush colour with the surface, so repeating the call restores
    // what was there. Any other operation, and any on a printer, paints the brush plainly.
    const bool invert = op == PatternOp::PatInvert && !printing_;
    drewColour_ = drewColour_ || invert;
    painter_->setCompositionMode(invert ? QPainter::RasterOp_SourceXorDestination
                                        : QPainter::CompositionMode_SourceOver);
    QPoint tl = Dev(r.left, r.top);
    painter_->fillRect(QRect(tl.x(), tl.y(), r.Width(), r.Height()), ToQColor(brush_.color));
}

void QtDeviceContext::BitBlt(int x, int y, int width, int height, const Bitmap& source, int sx, int sy) {
    if (source.IsNull() || width <= 0 || height <= 0)
        return;
    // allGray looks at the whole source image, not just the copied part, and may have to scan its
    // pixels; the test is skipped once the flag is set.
    drewColour_ = drewColour_ || !source.Image().allGray();
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->drawImage(Dev(x, y), source.Image(), QRect(sx, sy, width, height));
}

} // namespace platform
