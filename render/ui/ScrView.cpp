/*
 * Keeps the scroll state of a view and moves its pixels when that state changes. Sizes enter
 * through SetScrollSizes, which derives the bar unit and range of each axis and lets UpdateBars
 * pass them to the Qt bars. Codes, bar movements and wheel turns go through OnScroll, which turns
 * them into a pixel distance for OnScrollBy, where limits are applied and the widget is scrolled.
 * The position is not stored in pixels: it is barPos times unit, so the two must be changed
 * together.
 */
#include "render/ui/ScrView.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

namespace {

int ClampToInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

// Mouse tracking delivers moves with no button held, which the recorded hover position relies on.
// The opaque paint attribute stops Qt from erasing the background, so painting has to cover every
// exposed pixel.
CScrView::CScrView() {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int bar : {SB_HORZ, SB_VERT}) {
        // The view is the Qt parent of its bars, so they are deleted with it.
        auto* sb = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this);
        sb->hide();
        sb->setFocusPolicy(Qt::NoFocus);
        connect(sb, &QScrollBar::valueChanged, this, [this, bar](int value) { OnBarValue(bar, value); });
        bars_[bar] = sb;
    }
}

CScrView::~CScrView() = default;

// The result depends on which bars are shown, so it can change across a call to UpdateBars.
QSize CScrView::ClientSize() const {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return {std::max(0, width() - (axis_[SB_VERT].shown ? extent : 0)),
            std::max(0, height() - (axis_[SB_HORZ].shown ? extent : 0))};
}

void CScrView::SetScrollSizes(int totalX, int totalY, int lineX, int lineY) {
    const QSize client = ClientSize();
    // Read before UpdateBars, which may clamp barPos; the old pixel position is worked out from
    // these further down.
    const int oldPos[2] = {axis_[SB_HORZ].barPos, axis_[SB_VERT].barPos};
    const int oldUnit[2] = {axis_[SB_HORZ].unit, axis_[SB_VERT].unit};
    const int totals[2] = {totalX, totalY};
    const int lines[2] = {lineX, lineY};
    const int pages[2] = {client.width() - leftOffset_, client.height() - topOffset_};
    for (int bar : {SB_HORZ, SB_VERT}) {
        Axis& a = axis_[bar];
        a.page = pages[bar];
        a.total = totals[bar];
        a.line = lines[bar];
        // Subtracted in 64 bits because the page can be negative when the window is smaller than
        // its bands.
        a.extent = std::max(0, ClampToInt(int64_t{a.total} - a.page));
        // An extent of 32760 keeps unit 1. An extent of 100000 gives 100000 / 32760 + 1 = 4 pixels
        // a step and a range of 25000 steps.
        a.unit = a.extent > kMaxBarSteps ? a.extent / kMaxBarSteps + 1 : 1;
        a.barRange = a.extent / a.unit;
    }
    UpdateBars();
    // Showing or hiding a bar changes the client area, as a resize would.
    if (ClientSize() != client && sizing_ < 2) {
        // One bar appearing takes room from the other axis and may bring up the second bar. The
        // counter allows two nested passes, so bars that keep changing each other cannot recurse
        // without end.
        ++sizing_;
        SetScrollSizes(totalX, totalY, lineX, lineY);
        --sizing_;
        return;
    }
    // The same pixel in new steps: step 5000 at unit 2 is pixel 10000, which is step 2500 at unit
    // 4.
    const int64_t x = int64_t{oldPos[SB_HORZ]} * oldUnit[SB_HORZ] / axis_[SB_HORZ].unit;
    const int64_t y = int64_t{oldPos[SB_VERT]} * oldUnit[SB_VERT] / axis_[SB_VERT].unit;
    // OnScroll takes a single thumb position, so each axis needs its own call with the other one
    // masked out.
    OnScroll(SB_THUMBTRACK | (SB_NONE << 8), ClampToInt(x), true);
    OnScroll(SB_NONE | (SB_THUMBTRACK << 8), ClampToInt(y), true);
}

void CScrView::UpdateBars() {
    for (int bar : {SB_HORZ, SB_VERT}) {
        Axis& a = axis_[bar];
        if (a.barRange > 0) {
            a.shown = true;
            a.barMax = a.total / a.unit;
            a.barPage = std::max(0, a.page / a.unit);
        } else {
            // Content that fits has no bar and goes back to position 0.
            a.shown = false;
            a.barMax = 0;
            a.barPage = 0;
            a.barPos = 0;
        }
        a.barPos = std::clamp(a.barPos, 0, ScrollLimit(bar));
        // setRange and setValue can emit valueChanged; the flag makes OnBarValue ignore these
        // changes.
        settingBars_ = true;
        QScrollBar* sb = bars_[bar];
        sb->setRange(0, ScrollLimit(bar));
        sb->setPageStep(std::max(1, a.barPage));
        sb->setSingleStep(std::max(1, a.line));
        sb->setValue(a.barPos);
        settingBars_ = false;
    }
    LayoutBars();
}

int CScrView::ScrollLimit(int bar) const {
    const Axis& a = axis_[bar];
    if (!a.shown)
        return 0;
    // Steps run from 0 to barMax inclusive, hence the + 1: a barMax of 1000 with a page of 400
    // gives a last position of 601.
    return std::max(0, a.barPage > 0 ? a.barMax - a.barPage + 1 : a.barMax);
}

void CScrView::LayoutBars() {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool h = axis_[SB_HORZ].shown;
    const bool v = axis_[SB_VERT].shown;
    bars_[SB_HORZ]->setVisible(h);
    bars_[SB_VERT]->setVisible(v);
    // When both bars are shown each stops short of the corner, so they do not overlap.
    if (h)
        bars_[SB_HORZ]->setGeometry(0, height() - extent, width() - (v ? extent : 0), extent);
    if (v)
        bars_[SB_VERT]->setGeometry(width() - extent, 0, extent, height() - (h ? extent : 0));
}

void CScrView::SetBarPos(int bar, int pos) {
    axis_[bar].barPos = pos;
    settingBars_ = true;
    bars_[bar]->setValue(pos);
    settingBars_ = false;
}

// barPos still holds the step before the move, so OnScroll can tell how far the content has to go.
void CScrView::OnBarValue(int bar, int value) {
    if (settingBars_)
        return;
    // The bar moved itself (arrows, page clicks, thumb): scroll to where it now stands.
    if (bar == SB_HORZ)
        OnScroll(SB_THUMBTRACK | (SB_NONE << 8), value, true);
    else
        OnScroll(SB_NONE | (SB_THUMBTRACK << 8), value, true);
}

bool CScrView::OnScroll(unsigned code, int pos, bool doScroll) {
    const unsigned codes[2] = {code & 0xFF, (code >> 8) & 0xFF};
    int64_t target[2];
    for (int bar : {SB_HORZ, SB_VERT}) {
        const Axis& a = axis_[bar];
        const int64_t p = int64_t{a.barPos} * a.unit;
        target[bar] = p;
        // A vertical byte of 8 or more (end of scroll, none) leaves that axis alone.
        switch (codes[bar]) {
        case SB_LINEUP:
            target[bar] = p - int64_t{a.unit} * a.line;
            break;
        case SB_LINEDOWN:
            target[bar] = p + int64_t{a.unit} * a.line;
            break;
        case SB_PAGEUP:
            target[bar] = p - int64_t{a.unit} * a.page;
            break;
        case SB_PAGEDOWN:
            target[bar] = p + int64_t{a.unit} * a.page;
            break;
        // The thumb's end position scrolls as its tracking does: a caller may scroll with either.
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            target[bar] = int64_t{a.unit} * pos;
            break;
        case SB_TOP:
            target[bar] = 0;
            break;
        case SB_BOTTOM:
            // Far past the end on purpose; OnScrollBy cuts it back to the limit.
            target[bar] = INT_MAX;
            break;
        default:
            break;
        }
    }
    // Targets are absolute pixels, while OnScrollBy takes distances, so the current position is
    // subtracted.
    const platform::Point now = GetScrollPosition();
    return OnScrollBy(ClampToInt(target[SB_HORZ] - now.x), ClampToInt(target[SB_VERT] - now.y), doScroll);
}

bool CScrView::OnScrollBy(int dx, int dy, bool doScroll) {
    // An axis without a bar does not scroll, whatever distance is asked for.
    const int delta[2] = {axis_[SB_HORZ].shown ? dx : 0, axis_[SB_VERT].shown ? dy : 0};
    int oldPos[2], newPos[2];
    for (int bar : {SB_HORZ, SB_VERT}) {
        const Axis& a = axis_[bar];
        oldPos[bar] = a.barPos * a.unit;
        const int64_t limit = int64_t{ScrollLimit(bar)} * a.unit;
        // With unit 4 at pixel 8, a distance of 3 gives 11, which rounds down to 8 and moves
        // nothing; a distance of -3 gives 5 and moves to 4.
        const int64_t wanted = std::clamp<int64_t>(int64_t{oldPos[bar]} + delta[bar], 0, limit);
        // Whole bar steps, so that the position stays bar position x unit.
        newPos[bar] = ClampToInt(wanted / a.unit * a.unit);
    }
    if (oldPos[SB_HORZ] == newPos[SB_HORZ] && oldPos[SB_VERT] == newPos[SB_VERT])
        return false;
    // With doScroll false this only answers whether the view would move.
    if (!doScroll)
        return true;
    const QSize client = ClientSize();
    // Content moves against the position: going from 0 to 10 shifts the pixels by -10.
    const int sx = oldPos[SB_HORZ] - newPos[SB_HORZ];
    const int sy = oldPos[SB_VERT] - newPos[SB_VERT];
    scroll(sx, sy,
           QRect(leftOffset_, topOffset_, client.width() - leftOffset_, client.height() - topOffset_));
    if (sx != 0) {
        SetBarPos(SB_HORZ, newPos[SB_HORZ] / axis_[SB_HORZ].unit);
        // The top band follows sideways movement only and the left band vertical movement only;
        // the corner where they meet is never shifted.
        if (topOffset_ > 0)
            scroll(sx, 0, QRect(leftOffset_, 0, client.width() - leftOffset_, topOffset_));
    }
    if (sy != 0) {
        SetBarPos(SB_VERT, newPos[SB_VERT] / axis_[SB_VERT].unit);
        if (leftOffset_ > 0)
            scroll(0, sy, QRect(0, topOffset_, leftOffset_, client.height() - topOffset_));
    }
    return true;
}

void CScrView::OnPrepareDC(platform::DeviceContext& dc, bool printing) {
    // Printing ignores the scroll position but keeps the band offsets.
    const platform::Point s = printing ? platform::Point{} : GetScrollPosition();
    dc.SetViewportOrg({leftOffset_ - s.x, topOffset_ - s.y});
}

platform::Point CScrView::GetScrollPosition() const {
    return {GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT)};
}

int CScrView::GetScrollPos(int bar) const {
    return axis_[bar].barPos * axis_[bar].unit;
}

void CScrView::GetScrollRange(int bar, int& minPos, int& maxPos) const {
    minPos = 0;
    maxPos = ClampToInt(int64_t{axis_[bar].barMax} * axis_[bar].unit);
}

int CScrView::GetMaxScrollPos(int bar) const {
    int lo = 0, hi = 0;
    GetScrollRange(bar, lo, hi);
    // The page as the bar holds it, in bar steps.
    return ClampToInt(int64_t{hi} - (axis_[bar].barPage - 1));
}

void CScrView::ScrollToX(unsigned code, int x) {
    // x is in pixels and becomes whole steps: 10 at unit 4 is step 2, pixel 8. The 0xFF in the
    // high byte leaves the vertical axis alone.
    OnScroll(code | 0xFF00, x / axis_[SB_HORZ].unit, true);
}

void CScrView::ScrollToY(unsigned code, int y) {
    OnScroll(code * 256 + 0xFF, y / axis_[SB_VERT].unit, true);
}

void CScrView::ScrollTo(int x, int y) {
    ScrollToX(SB_THUMBTRACK, x);
    ScrollToY(SB_THUMBTRACK, y);
}

void CScrView::OnMouseMoved(unsigned, int x, int y) {
    lastMouse_ = {x, y};
}

// Only the sign of delta matters. The hover update is queued, so it runs from the event loop after
// this handler, and Qt drops it if the view is destroyed first.
void CScrView::OnMouseWheel(bool control, int delta) {
    if (control) {
        if (delta > 0)
            ZoomIn();
        else
            ZoomOut();
    } else {
        // One line a notch, whatever the size of the turn.
        OnScroll(SB_NONE | ((delta > 0 ? SB_LINEUP : SB_LINEDOWN) << 8), 0, true);
    }
    // Hover feedback follows the content that is now under the pointer.
    QMetaObject::invokeMethod(
        this, [this] { OnMouseMoved(0, lastMouse_.x, lastMouse_.y); }, Qt::QueuedConnection);
}

void CScrView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    LayoutBars();
    // The page depends on the window size, so the stored totals and line steps are run through the
    // whole calculation again.
    SetScrollSizes(axis_[SB_HORZ].total, axis_[SB_VERT].total, axis_[SB_HORZ].line, axis_[SB_VERT].line);
}

void CScrView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // A turn with no vertical part is left unaccepted, so the parent widget can have it.
    if (delta == 0) {
        event->ignore();
        return;
    }
    OnMouseWheel(event->modifiers() & Qt::ControlModifier, delta);
    event->accept();
}

void CScrView::mouseMoveEvent(QMouseEvent* event) {
    // Widget coordinates: neither the bands nor the scroll position are taken off.
    const QPoint p = event->position().toPoint();
    OnMouseMoved(static_cast<unsigned>(event->buttons()), p.x(), p.y());
}
