/*
 * Turns zoom commands into a zoom factor and a scroll position. Steps, presets, dragged rectangles
 * and page fits each work out a factor and a centre in page units and hand them to ZoomAbout,
 * which sets the factor through SetZoom, updates the view and then scrolls in device pixels. The
 * shared state is zoom_, which is 0 until the first zoom. The screen calibration converts between
 * that factor and the percentages of the menu.
 */
#include "render/ui/ScrollZoomView.h"

#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Percent per zoom factor unit for a calibration given in inches and in centimetres.
constexpr double kInchCalibration = 20.952;
constexpr double kCmCalibration = 8.248818897637795; // 20.952 / 2.54
constexpr double kDefaultCalibration = 4.3;

// Converts both edges of the visible span to page units and returns their midpoint: scroll
// position 200 in a client of 600 at zoom 10 gives 2000 and 8000, so 5000. The sum is taken in 64
// bits because two large ints could overflow.
int Centre(int s, int c, double zoom) {
    const int a = static_cast<int>(s * 100.0 / zoom);
    const int b = static_cast<int>((double(s) + c) * 100.0 / zoom);
    return static_cast<int>((int64_t{a} + b) / 2);
}

int ToDevice(int units, double zoom) {
    const double v = units * zoom / 100.0;
    return static_cast<int>(std::clamp(v, -2147483647.0, 2147483647.0));
}

} // namespace

CScrollZoomView::CScrollZoomView() {
    OnCommandRange(ID_ZOOM_FIRST, ID_ZOOM_LAST, [this](unsigned id) { OnZoomCommand(id); });
    OnUpdateRange(ID_ZOOM_FIRST, ID_ZOOM_LAST, [this](platform::CmdUI& cmd) { OnUpdateZoomCommand(cmd); });
}

// Multiplies the stored preference by the constant for the display unit. The default 4.3 in inches
// gives about 90.1 percent per unit of factor, so the 100 % preset becomes a factor of about 1.11.
double CScrollZoomView::GetScreenCalibration() {
    const IPropertiesOwner* prefs = GetProgramOwner();
    double value = prefs::GetPrefDouble(prefs, ProgPref::kZoomCalibration);
    // An unset or damaged calibration would make every zoom command divide by zero.
    if (!(value > 0) || !std::isfinite(value))
        value = kDefaultCalibration;
    return value *
           (prefs::GetPrefInt(prefs, ProgPref::kDisplayUnits) == 1 ? kCmCalibration : kInchCalibration);
}

void CScrollZoomView::SetZoom(double zoom) {
    // NaN has to be caught first, because it fails the comparisons in clamp and would come out
    // unchanged.
    if (std::isnan(zoom))
        zoom = kMinZoom;
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
}

platform::Point CScrollZoomView::VisibleCentre(bool lessRulers) const {
    const platform::Point s = GetScrollPosition();
    QSize c = ClientSize();
    if (lessRulers)
        c -= QSize(LeftOffset(), TopOffset());
    const double z = zoom_ > 0 ? zoom_ : kMinZoom;
    return {Centre(s.x, c.width(), z), Centre(s.y, c.height(), z)};
}

void CScrollZoomView::ZoomIn() {
    const platform::Point c = VisibleCentre(false);
    ZoomAbout(zoom_ * kZoomStepIn, c.x, c.y, 0, true);
}

void CScrollZoomView::ZoomOut() {
    const platform::Point c = VisibleCentre(false);
    ZoomAbout(zoom_ * kZoomStepOut, c.x, c.y, 0, true);
}

// The factor is set before the update, and the client size and scroll limits are read after it,
// since a new zoom can bring scroll bars. In mode 1 the page's height replaces the client's: a
// page of 5000 units at zoom 10 is 500 pixels high, and its middle at 250 less half of 500 scrolls
// to 0.
void CScrollZoomView::ZoomAbout(double zoom, int x, int y, int mode, bool) {
    SetZoom(zoom);
    const int pageHeight = ToDevice(GetPageSize().cy, zoom_);
    OnUpdate(nullptr, 0, nullptr);
    const QSize client = ClientSize();
    const int h = mode == 1 ? pageHeight : client.height();
    const int tx =
        std::clamp(ToDevice(x, zoom_) - client.width() / 2, 0, std::max(0, GetMaxScrollPos(SB_HORZ)));
    const int ty = std::clamp(ToDevice(y, zoom_) - h / 2, 0, std::max(0, GetMaxScrollPos(SB_VERT)));
    ScrollToX(SB_THUMBTRACK, tx);
    ScrollToY(SB_THUMBTRACK, ty);
}

void CScrollZoomView::ScrollCentered(int x, int y, int mode, bool) {
    if (mode != 2) {
        const QSize client = ClientSize();
        x -= client.width() / 2;
        y -= client.height() / 2;
    }
    x = std::clamp(x, 0, std::max(0, GetMaxScrollPos(SB_HORZ)));
    y = std::clamp(y, 0, std::max(0, GetMaxScrollPos(SB_VERT)));
    ScrollToX(SB_THUMBTRACK, x);
    ScrollToY(SB_THUMBTRACK, y);
}

void CScrollZoomView::ZoomToRect(const CSelectionRect& rect, int mode) {
    const TZoomedPoint a = rect.GetAnchor();
    const TZoomedPoint c = rect.GetCurrent();
    if (!rect.IsLargeEnough()) {
        ZoomBy(static_cast<int>((int64_t{a.pageX} + c.pageX) / 2),
               static_cast<int>((int64_t{a.pageY} + c.pageY) / 2), kClickZoom);
        return;
    }
    const QSize client = ClientSize();
    const double w = client.width() - LeftOffset();
    const double h = client.height() - TopOffset();
    const int64_t x0 = std::min(a.pageX, c.pageX), x1 = std::max(a.pageX, c.pageX);
    const int64_t y0 = std::min(a.pageY, c.pageY), y1 = std::max(a.pageY, c.pageY);
    constexpr double kUnbounded = std::numeric_limits<double>::infinity();
    // A side of no length sets no bound, so a flat band is fitted by its other side alone. With
    // 780 by 580 free pixels, a rectangle of 7800 by 11600 units gives 0.1 and 0.05; the smaller
    // wins and the zoom is 5.
    const double byWidth = x1 > x0 ? w / double(x1 - x0) : kUnbounded;
    const double factor = y0 == y1 ? byWidth : std::min(byWidth, h / double(y1 - y0));
    const double zoom = factor * 100.0;
    const int mx = static_cast<int>((int64_t{a.pageX} + c.pageX) / 2);
    if (mode == 1)
        ZoomAbout(zoom, mx, a.pageY, 1, true);
    else
        ZoomAbout(zoom, mx, static_cast<int>((int64_t{a.pageY} + c.pageY) / 2), mode, true);
}

// The new centre is a weighted mean of the fixed point and the old centre. With factor 2, a point
// at 1000 and a centre at 3000 give 2000: half the distance at twice the zoom is the same number
// of pixels. The factor must not be 0.
void CScrollZoomView::ZoomBy(int x, int y, double factor) {
    const double m = 1.0 / factor;
    const platform::Point c = VisibleCentre(false);
    ZoomAbout(zoom_ * factor, static_cast<int>((1 - m) * x + m * c.x),
              static_cast<int>((1 - m) * y + m * c.y), 0, true);
}

void CScrollZoomView::OnZoomCommand(unsigned id) {
    if (id < ID_ZOOM_FIT_WIDTH || id == ID_ZOOM_MAX) {
        const double zoom =
            id == ID_ZOOM_MAX ? 100.0 : kZoomPresets[id - ID_ZOOM_FIRST] / GetScreenCalibration();
        platform::Point c = VisibleCentre(true);
        if (zoom_ <= 0) {
            // A view's first zoom keeps the content's corner in the window's corner.
            const QSize client = ClientSize() - QSize(LeftOffset(), TopOffset());
            // Limited here just as SetZoom will do it, so that the centre is computed with the
            // factor that ends up in use.
            const double z = std::clamp(zoom, kMinZoom, kMaxZoom);
            c = {static_cast<int>(client.width() / 2 * 100.0 / z),
                 static_cast<int>(client.height() / 2 * 100.0 / z)};
        }
        ZoomAbout(zoom, c.x, c.y, 0, true);
        return;
    }
    const platform::Point o = GetPageOrigin(false);
    const platform::Size s = GetPageSize();
    platform::Point from, to;
    // The band is a line without thickness, across the page at half its height or down its middle,
    // so that ZoomToRect lets that one side decide the factor.
    if (id == ID_ZOOM_FIT_WIDTH) {
        from = {o.x, o.y + s.cy / 2};
        to = {o.x + s.cx, from.y};
    } else {
        from = {o.x + s.cx / 2, o.y};
        to = {from.x, o.y + s.cy};
    }
    // Reads zoom_ at each call, so a second fit builds its band with the factor the first one set.
    const auto fit = [&] {
        CSelectionRect band;
        band.Start(SetZoomedSize(from, zoom_));
        band.Track(SetZoomedSize(to, zoom_));
        ZoomToRect(band, id == ID_ZOOM_FIT_WIDTH ? 1 : 0);
    };
    const int before = ClientSize().height();
    fit();
    if (id != ID_ZOOM_FIT_HEIGHT)
        return;
    // A scroll bar that the new zoom brought takes room from the page: fit again in what is left.
    if (ClientSize().height() < before)
        fit();
    // Centring the page in the whole client would hide its foot under the window's edge by half the ruler
    // band: its top goes right below the ruler instead.
    ScrollToY(SB_THUMBTRACK, std::clamp(ToDevice(o.y, zoom_), 0, std::max(0, GetMaxScrollPos(SB_VERT))));
}

void CScrollZoomView::OnUpdateZoomCommand(platform::CmdUI& cmd) const {
    const unsigned id = cmd.Id();
    const double calibration = GetScreenCalibration();
    const int percent = static_cast<int>(std::ceil(calibration * zoom_));
    if (id < ID_ZOOM_FIT_WIDTH)
        cmd.SetCheck(kZoomPresets[id - ID_ZOOM_FIRST] == percent ? 1 : 0);
    if (id >= ID_ZOOM_FIT_WIDTH) {
        cmd.Enable(true);
        return;
    }
    const int preset = kZoomPresets[id - ID_ZOOM_FIRST];
    // The lowest preset at or above the smallest reachable percentage, among those below 100.
    int lowest = 100;
    // With the default calibration in inches the smallest factor shows as about 19.5 %, which
    // makes 20 the lowest preset offered; the largest shows as about 1271 %, which makes 800 the
    // highest.
    for (int p : {8, 10, 12, 14, 16, 20, 25, 33, 50})
        if (p >= calibration * kMinZoom) {
            lowest = p;
            break;
        }
    // The highest preset at or below the largest reachable percentage, among those of 200 and above.
    int highest = 100;
    for (int p : {1600, 800, 400, 200})
        if (p <= calibration * kMaxZoom) {
            highest = p;
            break;
        }
    cmd.Enable(preset >= lowest && preset <= highest);
}
