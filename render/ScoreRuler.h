#pragma once
// The score view's two rulers: the current page as a white strip, numbered ticks in the display unit, and
// the marks the editor places (margins, system and staff positions), which the user drags along the ruler.
// A ruler knows its view only through IRulerOwner, so it draws and is tested without a window.
#include "platform/DeviceContext.h"

#include <cstdint>
#include <vector>

// What a ruler reads of its view, and what a dropped mark is handed to.
class IRulerOwner {
public:
    virtual ~IRulerOwner() = default;
    virtual double GetZoom() const = 0;                     // zoom factor (device = page units x zoom / 100)
    virtual platform::Point GetScrollPosition() const = 0;  // pixels
    virtual platform::Point GetRulerPageOrigin() const = 0; // the current page's corner, device pixels
    virtual platform::Size GetRulerPageSize() const = 0;    // the current page's size, page units
    virtual platform::Size GetRulerClientSize() const = 0;  // the view's client area, pixels
    // Pixels of one display unit (centimetre or inch) at the current zoom.
    virtual double GetPixelsPerUnit() const = 0;
    // A dragged mark moved: the view repaints its rulers.
    virtual void OnRulerMarkMoved() = 0;
    // A dragged mark was dropped at `position` page units.
    virtual void OnRulerMarkDropped(int id, int position) = 0;
};

class CScoreRuler {
public:
    // Width of a ruler band in pixels, which is also how far the other ruler shifts the content.
    static constexpr int kBand = 20;
    // A click within this many pixels of a mark takes it.
    static constexpr int kClickTolerance = 5;

    enum Orientation : uint8_t { kHorizontal = 0, kVertical = 1 };
    struct Mark {
        uint8_t side = 0; // 1 the outer half of the band, 0 the inner half
        uint8_t kind = 0; // vertical ruler: 0 triangle, 1 bar
        int32_t id = 0;
        int32_t position = 0; // page units from the page's corner, never below 0
    };

    explicit CScoreRuler(Orientation orientation) : orientation_(orientation) {}

    void SetOwner(IRulerOwner* owner) { owner_ = owner; }
    Orientation GetOrientation() const { return orientation_; }
    const std::vector<Mark>& Marks() const { return marks_; }
    void ClearMarks() { marks_.clear(); }
    void AddMark(int position, int id, int side, int kind);
    int DraggedMark() const { return dragged_; }

    // The client coordinate `v` along this ruler's axis in page units from the page's corner.
    int ToPageUnits(int v) const;

    // Chooses the mark to drag under a click at client (x, y); true when one was taken.
    bool OnClick(int x, int y);
    // Moves the dragged mark to client coordinate `v` along the axis.
    void OnDrag(int v);
    // Hands the dragged mark's position to the owner and ends the drag.
    void OnRelease();

    // Draws the ruler into its band of the view (viewport origin at (0, 0)) through an off-screen bitmap.
    void Draw(platform::DeviceContext& dc) const;
    // Draws the band's content into `dc` at (0, 0): what Draw copies to the view.
    void DrawBand(platform::DeviceContext& dc) const;

    // The numbered ticks between band start a and extent c, page origin b (all pixels along the axis).
    void DrawTicks(platform::DeviceContext& dc, int a, int b, int c, double unit) const;

private:
    void DrawMark(platform::DeviceContext& dc, const Mark& mark, int a) const;

    IRulerOwner* owner_ = nullptr;
    // The labels' font, made once.
    mutable platform::FontRef labelFont_;
    std::vector<Mark> marks_;
    Orientation orientation_;
    int32_t dragged_ = 0;
};
