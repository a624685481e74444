/*
 * Draws a ruler band along one edge of the score view and lets its marks be dragged. The owner
 * supplies zoom, scroll position, page origin and sizes, and marks are stored in page units, so
 * they keep their place on the page when the view scrolls or zooms. Drawing turns page units into
 * pixels, and ToPageUnits goes the other way for the mouse. A drag runs through OnClick, OnDrag
 * and OnRelease, which share the id of the caught mark; the owner hears of each move and of the
 * final position.
 */
#include "render/ScoreRuler.h"

#include "platform/Font.h"
#include "platform/QtDeviceContext.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using platform::Point;

namespace {

// The half of the band nearer the page is side 0; the outer half (below this coordinate) side 1.
constexpr int kOuterHalf = 10;
// Labels closer than this many pixels are thinned to every n-th unit.
constexpr double kMinLabelStep = 30.0;
// Distance of the label baseline from the band's outer edge, used as y on the horizontal ruler and
// as x on the vertical one.
constexpr int kLabelOffset = 13;
constexpr platform::ColorRef kBlack = 0x000000;
constexpr platform::ColorRef kWhite = 0xFFFFFF;

platform::ColorRef ToColorRef(const QColor& c) {
    return platform::Rgb(c.red(), c.green(), c.blue());
}

struct RulerColors {
    platform::ColorRef face, light, shadow;
};

RulerColors SystemColors() {
    const QPalette palette = QGuiApplication::palette();
    return {ToColorRef(palette.color(QPalette::Button)), ToColorRef(palette.color(QPalette::Light)),
            ToColorRef(palette.color(QPalette::Dark))};
}

// A negative height asks for the character height rather than the cell height. Angles are in
// tenths of a degree, so 900 turns the vertical ruler's labels to read upwards.
platform::FontRef LabelFont(bool vertical) {
    platform::FontDesc desc;
    desc.faceName = "Arial";
    desc.height = -10;
    desc.weight = 400;
    desc.pitchAndFamily = 0x20; // swiss
    if (vertical) {
        desc.escapement = 900;
        desc.orientation = 900;
    }
    return platform::Font::Create(desc);
}

// Device length of a page length at a zoom factor.
int Zoomed(int units, double zoom) {
    return static_cast<int>(units * zoom * 0.01);
}

} // namespace

// Negative positions are held at 0. The id should not be 0, since that value means that no mark is
// being dragged.
void CScoreRuler::AddMark(int position, int id, int side, int kind) {
    marks_.push_back(
        {static_cast<uint8_t>(side), static_cast<uint8_t>(kind), id, position < 0 ? 0 : position});
}

// Undoes the mapping used by DrawBand, including its shift by kBand. With v - kBand = 50, scroll
// 100 and origin 30, d is 120 pixels, which at zoom 50 is 240 page units. Without an owner or a
// positive zoom the result is 0.
int CScoreRuler::ToPageUnits(int v) const {
    if (!owner_ || owner_->GetZoom() <= 0)
        return 0;
    const Point scroll = owner_->GetScrollPosition();
    const Point origin = owner_->GetRulerPageOrigin();
    const int s = orientation_ == kHorizontal ? scroll.x : scroll.y;
    const int o = orientation_ == kHorizontal ? origin.x : origin.y;
    const double d = double(s) + v - kBand - o;
    return static_cast<int>(d * 100.0 / owner_->GetZoom());
}

// Returns true when a mark was caught. Any earlier drag is forgotten first, even if the click then
// misses.
bool CScoreRuler::OnClick(int x, int y) {
    dragged_ = 0;
    if (!owner_ || owner_->GetZoom() <= 0)
        return false;
    const double zoom = owner_->GetZoom();
    const int v = orientation_ == kHorizontal ? x : y;
    const int across = orientation_ == kHorizontal ? y : x;
    const Point scroll = owner_->GetScrollPosition();
    const Point origin = owner_->GetRulerPageOrigin();
    const double d = orientation_ == kHorizontal ? double(scroll.x) + v - kBand - origin.x
                                                 : double(scroll.y) + v - kBand - origin.y;
    // The pixel tolerance is converted to page units, so the catching distance on screen stays
    // about the same at every zoom. Both ends are truncated separately, as positions are.
    const int64_t tolerance =
        static_cast<int64_t>((d + kClickTolerance) * 100.0 / zoom) - static_cast<int64_t>(d * 100.0 / zoom);
    const int at = ToPageUnits(v);
    const uint8_t side = across < kOuterHalf ? 1 : 0;
    // There is no early exit, so the last matching mark in the list wins. DrawBand paints in the
    // same order, which makes that the one on top where marks overlap.
    for (const Mark& m : marks_)
        if (m.side == side && std::llabs(int64_t{m.position} - at) < tolerance)
            dragged_ = m.id;
    return dragged_ != 0;
}

void CScoreRuler::OnDrag(int v) {
    if (dragged_ == 0)
        return;
    // Positions stop at 0 but have no upper limit here. Every mark with the dragged id moves
    // along.
    int at = ToPageUnits(v);
    if (at < 0)
        at = 0;
    for (Mark& m : marks_)
        if (m.id == dragged_)
            m.position = at;
    if (owner_)
        owner_->OnRulerMarkMoved();
}

void CScoreRuler::OnRelease() {
    if (dragged_ == 0)
        return;
    int position = 0;
    for (const Mark& m : marks_)
        if (m.id == dragged_)
            position = m.position;
    // The drag is ended before the owner is told, so a call back into the ruler from there finds
    // no drag in progress.
    const int id = dragged_;
    dragged_ = 0;
    if (owner_)
        owner_->OnRulerMarkDropped(id, position);
}

// The band is painted into a bitmap and copied in one go, which keeps half-drawn states off the
// screen.
void CScoreRuler::Draw(platform::DeviceContext& dc) const {
    if (!owner_)
        return;
    const platform::Size client = owner_->GetRulerClientSize();
    const int w = orientation_ == kHorizontal ? client.cx : kBand;
    const int h = orientation_ == kHorizontal ? kBand : client.cy;
    if (w <= 0 || h <= 0)
        return;
    platform::Bitmap bitmap(w, h);
    {
        platform::QtDeviceContext mem(bitmap);
        DrawBand(mem);
    }
    // With the origin at zero the copy lands in the window's corner whatever offset the caller had
    // set; that offset is put back afterwards.
    const Point saved = dc.SetViewportOrg({0, 0});
    dc.BitBlt(0, 0, w, h, bitmap, 0, 0);
    dc.SetViewportOrg(saved);
}

void CScoreRuler::DrawBand(platform::DeviceContext& dc) const {
    if (!owner_)
        return;
    const bool horizontal = orientation_ == kHorizontal;
    const RulerColors colors = SystemColors();
    const platform::Size client = owner_->GetRulerClientSize();
    const int w = horizontal ? client.cx : kBand;
    const int h = horizontal ? kBand : client.cy;
    const double zoom = owner_->GetZoom();
    const Point scroll = owner_->GetScrollPosition();
    const Point origin = owner_->GetRulerPageOrigin();
    const platform::Size page = owner_->GetRulerPageSize();

    const platform::Pen facePen{platform::PenStyle::Solid, 0, colors.face};
    const platform::Pen lightPen{platform::PenStyle::Solid, 0, colors.light};
    const platform::Pen shadowPen{platform::PenStyle::Solid, 0, colors.shadow};
    const platform::Pen blackPen{platform::PenStyle::Solid, 0, kBlack};
    const platform::Brush faceBrush{false, colors.face};

    const platform::Pen oldPen = dc.SelectPen(facePen);
    const platform::Brush oldBrush = dc.SelectBrush(faceBrush);
    dc.Rectangle({0, 0, w, h});
    dc.SelectPen(lightPen);
    if (horizontal)
        dc.Line(0, 0, w, 0);
    else
        dc.Line(0, 0, 0, h);
    dc.SelectPen(shadowPen);
    if (horizontal)
        dc.Line(0, kBand - 1, w, kBand - 1);
    else
        dc.Line(kBand - 1, 0, kBand - 1, h);

    // From here on, coordinates along the band start behind the corner square. ToPageUnits
    // subtracts kBand for this reason, so the two must change together.
    const Point savedOrigin = dc.SetViewportOrg(horizontal ? Point{kBand, 0} : Point{0, kBand});

    // The page strip.
    dc.SelectPen(blackPen);
    dc.SelectBrush({false, kWhite});
    if (horizontal) {
        const int left = origin.x - scroll.x;
        dc.Rectangle({left, 3, left + Zoomed(page.cx, zoom), 17});
    } else {
        const int top = origin.y - scroll.y;
        dc.Rectangle({3, top, 17, top + Zoomed(page.cy, zoom)});
    }

    // The first argument is the negated scroll and the third is scroll plus client length, so
    // their sum, where the ticks end, is the client length.
    if (horizontal)
        DrawTicks(dc, -scroll.x, origin.x, scroll.x + client.cx, owner_->GetPixelsPerUnit());
    else
        DrawTicks(dc, -scroll.y, origin.y, scroll.y + client.cy, owner_->GetPixelsPerUnit());

    for (const Mark& m : marks_) {
        const int o = horizontal ? origin.x - scroll.x : origin.y - scroll.y;
        DrawMark(dc, m, static_cast<int>(m.position * zoom * 0.01 + o));
    }

    // The corner square is painted last so that it covers strip, ticks and marks scrolled into it.
    dc.SetViewportOrg(savedOrigin);
    dc.SelectPen(lightPen);
    dc.SelectBrush(faceBrush);
    dc.Rectangle({0, 0, kBand, kBand});
    dc.SelectPen(shadowPen);
    dc.Polyline({{18, 0}, {18, 18}, {0, 18}});
    dc.SelectPen(oldPen);
    dc.SelectBrush(oldBrush);
}

// Draws labels at whole steps and finer ticks between them. `a` is the negated scroll, `b` the
// page origin, `a + c` the end of the band and `unit` the pixels per ruler unit. A unit that is
// zero, negative or not finite draws nothing, since the step loop below relies on it.
void CScoreRuler::DrawTicks(platform::DeviceContext& dc, int a, int b, int c, double unit) const {
    if (!(unit > 0) || !std::isfinite(unit))
        return;
    const bool horizontal = orientation_ == kHorizontal;
    // The font is kept for later draws; its direction comes from the orientation at the time it is
    // made.
    if (!labelFont_)
        labelFont_ = LabelFont(!horizontal);
    const platform::FontRef oldFont = dc.SelectFont(labelFont_);
    const unsigned oldAlign = dc.SetTextAlign(platform::kAlignBaseline | platform::kAlignCenter);
    const platform::BkMode oldMode = dc.SetBkMode(platform::BkMode::Transparent);
    const platform::ColorRef oldColor = dc.SetTextColor(kBlack);
    const platform::Pen oldPen = dc.SelectPen({platform::PenStyle::Solid, 0, kBlack});

    // The step grows by whole units until labels have room: a unit of 12 pixels gives 12, 24, then
    // 36, so every third unit is labelled. A unit of 30 or more is used as it is.
    double step = unit;
    for (int n = 2; step < kMinLabelStep; ++n)
        step = n * unit;
    // The ticks keep their places from the page origin, but the first one drawn is the last at or left of
    // the band's start: far down a long score, the ticks above the window would cost more than the frame.
    double start = static_cast<int>(b - unit * std::trunc(b / unit) + a);
    if (start < -step)
        start += std::floor((-step - start) / step) * step;
    // A unit below one pixel would truncate to 0 and be divided by.
    const int unitPixels = std::max(1, static_cast<int>(unit));
    const double end = double(a) + c;
    // The extra half step lets a label centred just past the end still show its near part.
    for (double m = start; m < end + step / 2; m += step) {
        const int at = static_cast<int>(m);
        // Labels count units away from the page origin, which lies at a + b. With a = -100, b = 50
        // and unit 40, the tick at -50 reads 0 and the one at -10 reads 1. The absolute value
        // makes ticks before the origin count upwards too.
        const long long value = std::llabs((static_cast<long long>(at) - a - b) / unitPixels);
        char text[24];
        std::snprintf(text, sizeof text, "%lld", value);
        if (horizontal)
            dc.TextOut(at, kLabelOffset, text);
        else
            dc.TextOut(kLabelOffset, at, text);
    }
    // Half and quarter ticks only where every unit carries a label.
    if (step == unit) {
        auto tick = [&](double at, int from, int to) {
            const int p = static_cast<int>(at);
            if (horizontal)
                dc.Line(p, from, p, to);
            else
                dc.Line(from, p, to, p);
        };
        for (double m = start - step / 2; m < end; m += step)
            tick(m, 8, 12);
        // Each pass draws the quarter before a label and the one after it: a label at 40 with step
        // 40 gets ticks at 30 and 50. The second needs its own test against the end.
        for (double m = start - step / 4; m < end; m += step) {
            tick(m, 9, 11);
            if (m + step / 2 < end)
                tick(m + step / 2, 9, 11);
        }
    }
    dc.SelectPen(oldPen);
    dc.SetTextColor(oldColor);
    dc.SetBkMode(oldMode);
    dc.SetTextAlign(oldAlign);
    dc.SelectFont(oldFont);
}

// Paints one mark with its tip or stem centred on `a`. Side 0 points outwards from the page half
// and side 1 inwards from the outer half, their tips meeting at 10 and 9, which agrees with the
// split OnClick uses. Brush and pen are left changed; DrawBand restores them after all marks.
void CScoreRuler::DrawMark(platform::DeviceContext& dc, const Mark& mark, int a) const {
    const RulerColors colors = SystemColors();
    const platform::Pen lightPen{platform::PenStyle::Solid, 0, colors.light};
    const platform::Pen shadowPen{platform::PenStyle::Solid, 0, colors.shadow};
    const platform::Pen blackPen{platform::PenStyle::Solid, 0, kBlack};
    dc.SelectBrush({false, colors.face});
    dc.SelectPen(blackPen);
    // The outline must be drawn first, as these lines lie just inside it. The black pen is
    // selected again at the end for the next shape.
    auto bevel = [&](std::vector<Point> light, std::vector<Point> shadow) {
        dc.SelectPen(lightPen);
        dc.Polyline(light);
        // The shadow continues from where the light line ended.
        shadow.insert(shadow.begin(), light.back());
        dc.SelectPen(shadowPen);
        dc.Polyline(shadow);
        dc.SelectPen(blackPen);
    };
    // The horizontal ruler draws the same pointer for every kind; only the vertical one looks at
    // `kind`.
    if (orientation_ == kHorizontal) {
        if (mark.side == 0) {
            dc.Polygon({{a, 10}, {a - 5, 15}, {a - 5, 17}, {a + 5, 17}, {a + 5, 15}});
            bevel({{a, 11}, {a - 4, 15}}, {{a - 4, 16}, {a + 4, 16}, {a + 4, 15}, {a, 11}});
        } else {
            dc.Polygon({{a, 9}, {a - 5, 4}, {a - 5, 2}, {a + 5, 2}, {a + 5, 4}});
            bevel({{a - 4, 4}, {a - 4, 3}, {a + 4, 3}}, {{a + 4, 4}, {a, 8}, {a - 4, 4}});
        }
        return;
    }
    if (mark.kind == 0) {
        if (mark.side == 1) {
            dc.Polygon({{9, a}, {4, a - 5}, {2, a - 5}, {2, a + 5}, {4, a + 5}});
            bevel({{4, a - 4}, {3, a - 4}, {3, a + 4}}, {{4, a + 4}, {8, a}, {4, a - 4}});
        } else {
            dc.Polygon({{10, a}, {15, a - 5}, {17, a - 5}, {17, a + 5}, {15, a + 5}});
            bevel({{11, a}, {15, a - 4}}, {{16, a - 4}, {16, a + 4}, {15, a + 4}, {11, a}});
        }
        return;
    }
    // Other kinds are a T made of two rectangles: a bar 10 long across the edge and a thin stem
    // towards the middle of the band.
    if (mark.side == 1) {
        dc.Rectangle({2, a - 5, 4, a + 5});
        dc.Rectangle({2, a - 1, 7, a + 1});
    } else {
        // Given right to left: normalised so that the rectangles cover the same pixels.
        dc.Rectangle({16, a - 5, 18, a + 5});
        dc.Rectangle({13, a - 1, 18, a + 1});
    }
}
