#pragma once
// Adds a zoom factor to the scroll view: the zoom presets, zooming by the wheel with Control, about a
// point, to a dragged rectangle, to the page's width or height, and the zoom percentage the user sees,
// calibrated to the screen so that 100 % shows the page at its printed size.
#include "render/SelectionRect.h"
#include "render/ui/ScrView.h"

enum ZoomCommand : unsigned {
    ID_ZOOM_FIRST = 40270, // "8%"; the presets follow in kZoomPresets order
    ID_ZOOM_100 = 40279,
    ID_ZOOM_50 = 40278,
    ID_ZOOM_FIT_WIDTH = 40284,
    ID_ZOOM_FIT_HEIGHT = 40285,
    ID_ZOOM_MAX = 40286, // no menu item: the largest zoom
    ID_ZOOM_LAST = 40286,
};
// The preset percentages of commands 40270 to 40283.
inline constexpr int kZoomPresets[14] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400, 800, 1600};

class CScrollZoomView : public CScrView {
    Q_OBJECT
public:
    // Device pixels = page units x zoom / 100; the factor always lies between these.
    static constexpr double kMinZoom = 0.2160763888888889;
    static constexpr double kMaxZoom = 127.0 / 9.0;
    // One zoom step: the fourth root of 2, so four steps double the zoom.
    static constexpr double kZoomStepIn = 1.189207115002721;
    static constexpr double kZoomStepOut = 0.8408964152537146;
    static constexpr double kClickZoom = 1.4142135623730951;

    CScrollZoomView();

    // Percent per unit of zoom factor: preference 49 (the zoom calibration) in the display unit.
    static double GetScreenCalibration();

    double GetZoom() const { return zoom_; }
    double GetZoomPercent() const { return GetScreenCalibration() * zoom_; }

    // Size (page units) and corner of the page the view shows; nothing here.
    virtual platform::Size GetPageSize() const { return {}; }
    virtual platform::Point GetPageOrigin(bool /*inDevice*/) const { return {}; }
    virtual void SetZoom(double zoom);
    // Zooms to `zoom` keeping the page point (x, y) in the middle of the window (mode 1: the page's top
    // edge at the window's top when y is the page's middle). `sync` is for split views.
    virtual void ZoomAbout(double zoom, int x, int y, int mode, bool sync);
    // Scrolls so that content point (x, y) comes to the middle (mode 2: to the top-left corner).
    virtual void ScrollCentered(int x, int y, int mode, bool sync);
    virtual void ZoomToRect(const CSelectionRect& rect, int mode);
    // Zooms by `factor` keeping the page point (x, y) where it is on the screen.
    virtual void ZoomBy(int x, int y, double factor);

    void ZoomIn() override;
    void ZoomOut() override;
    void OnZoomCommand(unsigned id);
    void OnUpdateZoomCommand(platform::CmdUI& cmd) const;

    // The middle of the visible area in page units; with `lessRulers` the client less the ruler bands.
    platform::Point VisibleCentre(bool lessRulers) const;

protected:
    double zoom_ = 0;
};
