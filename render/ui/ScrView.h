#pragma once
// The scrolling base of the views that show more than fits their window (the score view, the MIDI
// views). Sizes are device pixels. A scroll bar holds bar steps of `unit` pixels each, so that content far
// wider or taller than a bar's 16-bit range still scrolls: the unit grows with the extent. Two bands at the
// top and left of the client area (the rulers of the score view) stay put while the content scrolls.
#include "platform/DeviceContext.h"
#include "platform/ui/View.h"

#include <QPoint>

class QScrollBar;

namespace platform {
class DeviceContext;
}

// Scroll codes: the low byte of a packed code is the horizontal one, the high byte the vertical one.
enum ScrollCode : unsigned {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
    SB_NONE = 0xFF,
};
enum ScrollBarId : int { SB_HORZ = 0, SB_VERT = 1 };

class CScrView : public platform::View {
    Q_OBJECT
public:
    // The largest extent a bar takes in single pixels; beyond it each bar step is several pixels.
    static constexpr int kMaxBarSteps = 32760;

    CScrView();
    ~CScrView() override;

    // The only way sizes are set: total content size and line step, pixels. Keeps the scroll position.
    void SetScrollSizes(int totalX, int totalY, int lineX, int lineY);
    void UpdateBars();
    // Scrolls by a packed code (horizontal low byte, vertical high byte; 0xFF leaves an axis alone, a high
    // byte of 8 or more leaves the vertical axis alone). `pos` is a thumb position in bar steps.
    bool OnScroll(unsigned code, int pos, bool doScroll);
    // Scrolls by (dx, dy) pixels within the limits; false when nothing changes.
    virtual bool OnScrollBy(int dx, int dy, bool doScroll);
    // Maps content coordinates onto the client area, past the bands and the scroll position.
    virtual void OnPrepareDC(platform::DeviceContext& dc, bool printing);

    platform::Point GetScrollPosition() const;
    int GetScrollPos(int bar) const;
    void GetScrollRange(int bar, int& minPos, int& maxPos) const;
    int GetMaxScrollPos(int bar) const;
    void ScrollToX(unsigned code, int x);
    void ScrollToY(unsigned code, int y);
    void ScrollTo(int x, int y);

    // Zoom hooks of the mouse wheel with Control; nothing here.
    virtual void ZoomIn() {}
    virtual void ZoomOut() {}
    // Every mouse move: records the position. Subclasses call the base.
    virtual void OnMouseMoved(unsigned flags, int x, int y);

    // The client area: the widget less its visible scroll bars.
    QSize ClientSize() const;
    int TopOffset() const { return topOffset_; }
    int LeftOffset() const { return leftOffset_; }
    int ScrollUnit(int bar) const { return axis_[bar].unit; }
    int BarRange(int bar) const { return axis_[bar].barRange; }
    int ScrollExtent(int bar) const { return axis_[bar].extent; }
    int TotalSize(int bar) const { return axis_[bar].total; }
    int PageSize(int bar) const { return axis_[bar].page; }
    int LineSize(int bar) const { return axis_[bar].line; }
    bool IsBarShown(int bar) const { return axis_[bar].shown; }
    platform::Point LastMousePosition() const { return lastMouse_; }
    QScrollBar* GetScrollBarCtrl(int bar) const { return bars_[bar]; }

    // A mouse wheel turn as the view handles it (also used by tests): Control zooms.
    void OnMouseWheel(bool control, int delta);

protected:
    void SetRulerOffsets(int top, int left) {
        topOffset_ = top;
        leftOffset_ = left;
    }
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // One axis as its scroll bar holds it: range 0..barMax with a page of barPage steps.
    struct Axis {
        int extent = 0;
        int total = 0;
        int page = 0;
        int line = 0;
        int barRange = 0;
        int unit = 1;
        int barPos = 0;
        int barMax = 0;
        int barPage = 0;
        bool shown = false;
    };
    // The last position the bar can take, in bar steps.
    int ScrollLimit(int bar) const;
    void SetBarPos(int bar, int pos);
    void LayoutBars();
    void OnBarValue(int bar, int value);

    Axis axis_[2];
    QScrollBar* bars_[2] = {nullptr, nullptr};
    platform::Point lastMouse_;
    int topOffset_ = 0;
    int leftOffset_ = 0;
    bool settingBars_ = false;
    int sizing_ = 0;
};
