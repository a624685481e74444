#pragma once
// A device context that draws nothing and logs every call with its integer arguments, for exact tests of
// drawing code. Text calls also log the alignment, the font and the text colour in force. Metrics come
// from the real fonts, so alignment and measuring behave as on a screen.
#include "platform/DeviceContext.h"

#include <string>
#include <vector>

namespace platform {

struct RecordedCall {
    std::string op;        // "TextOut", "LineTo", "Rectangle", "SelectPen", ...
    std::vector<int> args; // the call's integers, in order
    std::string text;      // TextOut's text (character codes for a glyph font)
    unsigned align = 0;    // TextOut: the alignment in force
    std::string fontFace;  // TextOut: the selected font
    int fontHeight = 0;
    ColorRef color = 0; // TextOut: the text colour; pens and brushes: their colour
    // A readable form, e.g. "TextOut 10 33 align=24 Tavrin11/128 #000000 [48]".
    std::string ToString() const;
};

class RecordingDeviceContext : public DeviceContext {
public:
    explicit RecordingDeviceContext(bool printing = false) : printing_(printing) {}

    const std::vector<RecordedCall>& Calls() const { return calls_; }
    // Only the calls with that operation name.
    std::vector<RecordedCall> CallsOf(const std::string& op) const;
    void Clear() { calls_.clear(); }
    // Every call's ToString, one a line.
    std::string Dump() const;

    bool IsPrinting() const override { return printing_; }

    Pen SelectPen(const Pen& pen) override;
    Brush SelectBrush(const Brush& brush) override;
    FontRef SelectFont(FontRef font) override;
    ColorRef SetTextColor(ColorRef color) override;
    ColorRef SetBkColor(ColorRef color) override;
    BkMode SetBkMode(BkMode mode) override;
    unsigned SetTextAlign(unsigned align) override;
    RasterOp SetRop2(RasterOp op) override;
    Point SetViewportOrg(Point origin) override;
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
    RecordedCall& Add(std::string op, std::vector<int> args);
    static std::vector<int> Flatten(const std::vector<Point>& points);

    std::vector<RecordedCall> calls_;
    bool printing_ = false;
};

} // namespace platform
