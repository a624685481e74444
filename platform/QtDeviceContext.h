#pragma once
// The device context over a QPainter: a QImage surface (the screen's back buffer and off-screen bitmaps),
// a printer or a PDF writer. The viewport origin is added to every coordinate by hand, so the painter
// keeps an identity transform and clip regions stay in device coordinates.
#include "platform/DeviceContext.h"

#include <QPainter>
#include <memory>

class QPaintDevice;

namespace platform {

class QtDeviceContext : public DeviceContext {
public:
    // Paints on `device` for the life of this object. `printing` marks printer and PDF targets.
    explicit QtDeviceContext(QPaintDevice* device, bool printing = false);
    // Paints on a bitmap (which must outlive this object).
    explicit QtDeviceContext(Bitmap& bitmap);
    // Paints through a painter that the caller has begun and keeps.
    QtDeviceContext(QPainter& painter, bool printing);
    ~QtDeviceContext() override;

    bool IsPrinting() const override { return printing_; }
    QPainter& Painter() { return *painter_; }
    // Whether anything so far was drawn in a colour that is not a grey, or through a raster operation other
    // than a plain copy: a grey surface could not show it as a colour one would.
    bool DrewColour() const { return drewColour_; }

    void SelectClipRegion(const Region* region) override;
    void CombineClipRegion(const Region& region, RegionOp op) override;

    void TextOut(int x, int y, std::string_view text) override;
    void Polyline(const std::vector<Point>& points) override;
    void Polygon(const std::vector<Point>& points) override;
    void Rectangle(const Rect& r) override;
    void Ellipse(const Rect& r) override;
    void PolyBezier(const std::vector<Point>& points) override;
    void FillSolidRect(const Rect& r, ColorRef color) override;
    void PatBlt(const Rect& r, PatternOp op) override;
    void BitBlt(int x, int y, int width, int height, const Bitmap& source, int sx, int sy) override;

protected:
    void DrawLine(Point from, Point to) override;

private:
    void ApplyClip();
    // Sets the painter's pen (or no pen), brush and composition mode for a shape.
    void PrepareShape(bool withBrush);
    void PrepareComposition();
    void Uses(ColorRef color) { drewColour_ = drewColour_ || !IsGrey(color); }
    static bool IsGrey(ColorRef c) {
        return (c & 0xFF) == ((c >> 8) & 0xFF) && (c & 0xFF) == ((c >> 16) & 0xFF);
    }
    QPoint Dev(int x, int y) const { return {x + viewportOrg_.x, y + viewportOrg_.y}; }
    QPoint Dev(Point p) const { return Dev(p.x, p.y); }

    std::unique_ptr<QPainter> owned_;
    QPainter* painter_ = nullptr;
    bool printing_ = false;
    bool drewColour_ = false;
};

} // namespace platform
