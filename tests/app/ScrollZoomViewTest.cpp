// The scroll view base and the zooming view on real widgets (offscreen).
#include "render/ui/ScrollZoomView.h"
#include "platform/RecordingDeviceContext.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// A zooming view over one page of a given size, as the score view supplies it.
class PageView : public CScrollZoomView {
public:
    PageView() { resize(600, 400); }
    platform::Size page{9144 * 8, 9144 * 11};
    platform::Size GetPageSize() const override { return page; }
    platform::Point GetPageOrigin(bool inDevice) const override {
        return inDevice ? platform::Point{static_cast<int>(3600 * zoom_ / 100),
                                          static_cast<int>(3600 * zoom_ / 100)}
                        : platform::Point{3600, 3600};
    }
    // The score view sets its scroll sizes from the page at the zoom on every general update.
    void OnUpdate(platform::DocView*, intptr_t, void*) override {
        const int w = static_cast<int>((page.cx + 7200) * zoom_ / 100);
        const int h = static_cast<int>((page.cy + 7200) * zoom_ / 100);
        SetScrollSizes(w, h, static_cast<int>(zoom_ * 36), static_cast<int>(zoom_ * 36));
    }
    void SetRulers() { SetRulerOffsets(20, 20); }
};

TEST(ScrollViewBase, UnitGrowsPastTheBarRangeAndTheThumbMapsToPixels) {
    CScrView view;
    view.resize(300, 200);
    struct Case {
        int extent, unit, range;
    } cases[] = {{0, 1, 0}, {32760, 1, 32760}, {32761, 2, 16380}, {100000, 4, 25000}};
    for (const Case& c : cases) {
        // Only the vertical axis scrolls, so the client height stays the page.
        view.SetScrollSizes(0, 200 + c.extent, 10, 10);
        EXPECT_EQ(view.ScrollExtent(SB_VERT), c.extent);
        EXPECT_EQ(view.ScrollUnit(SB_VERT), c.unit) << c.extent;
        EXPECT_EQ(view.BarRange(SB_VERT), c.range) << c.extent;
        EXPECT_EQ(view.IsBarShown(SB_VERT), c.extent > 0);
    }
    view.SetScrollSizes(0, 200 + 32761, 10, 10);
    view.OnScroll(0xFF | (SB_THUMBTRACK << 8), 100, true);
    EXPECT_EQ(view.GetScrollPosition().y, 200);
    EXPECT_EQ(view.GetScrollBarCtrl(SB_VERT)->value(), 100);
    // A thumb dragged by the user lands on the same pixel.
    view.GetScrollBarCtrl(SB_VERT)->setValue(150);
    EXPECT_EQ(view.GetScrollPosition().y, 300);
    // The thumb's end position scrolls as its tracking does, on either axis.
    view.ScrollToY(SB_THUMBPOSITION, 500);
    EXPECT_EQ(view.GetScrollPosition().y, 500);
    view.SetScrollSizes(1000, 200 + 32761, 10, 10);
    view.ScrollToX(SB_THUMBPOSITION, 400);
    EXPECT_EQ(view.GetScrollPosition().x, 400);
}

TEST(ScrollViewBase, SmallContentCannotScrollAndLinesFollowTheUnit) {
    CScrView view;
    view.resize(300, 200);
    view.SetScrollSizes(100, 1000, 10, 15);
    EXPECT_FALSE(view.IsBarShown(SB_HORZ));
    EXPECT_FALSE(view.OnScrollBy(50, 0, true));
    EXPECT_EQ(view.GetScrollPosition().x, 0);
    // Line and page steps, clamped at both ends.
    EXPECT_TRUE(view.OnScroll(0xFF | (SB_LINEDOWN << 8), 0, true));
    EXPECT_EQ(view.GetScrollPosition().y, 15);
    view.OnScroll(0xFF | (SB_PAGEDOWN << 8), 0, true);
    EXPECT_EQ(view.GetScrollPosition().y, 15 + view.PageSize(SB_VERT));
    view.OnScroll(0xFF | (SB_BOTTOM << 8), 0, true);
    EXPECT_EQ(view.GetScrollPosition().y, view.GetMaxScrollPos(SB_VERT));
    EXPECT_FALSE(view.OnScroll(0xFF | (SB_LINEDOWN << 8), 0, true)) << "already at the end";
    view.OnScroll(0xFF | (SB_TOP << 8), 0, true);
    EXPECT_EQ(view.GetScrollPosition().y, 0);
    EXPECT_FALSE(view.OnScroll(0xFF | (SB_LINEUP << 8), 0, true));
    // Without doing it, a scroll only says whether it would move.
    EXPECT_TRUE(view.OnScrollBy(0, 30, false));
    EXPECT_EQ(view.GetScrollPosition().y, 0);
}

TEST(ScrollViewBase, AWheelNotchIsOneLineWhateverItsSize) {
    CScrView view;
    view.resize(300, 200);
    view.SetScrollSizes(0, 5000, 10, 12);
    view.OnMouseWheel(false, -240);
    EXPECT_EQ(view.GetScrollPosition().y, 12);
    view.OnMouseWheel(false, -120);
    EXPECT_EQ(view.GetScrollPosition().y, 24);
    view.OnMouseWheel(false, 120);
    EXPECT_EQ(view.GetScrollPosition().y, 12);
}

TEST(ScrollViewBase, ResizingKeepsThePositionWithinTheNewLimits) {
    CScrView view;
    view.resize(300, 200);
    view.show(); // a hidden widget hears of its new size only when shown
    view.SetScrollSizes(0, 1000, 10, 10);
    view.ScrollToY(SB_THUMBTRACK, 500);
    EXPECT_EQ(view.GetScrollPosition().y, 500);
    view.resize(300, 400);
    EXPECT_EQ(view.GetScrollPosition().y, 500);
    view.resize(300, 700);
    EXPECT_EQ(view.GetScrollPosition().y, view.GetMaxScrollPos(SB_VERT));
    EXPECT_LE(view.GetScrollPosition().y, 301);
}

TEST(ScrollViewBase, PrepareDcShiftsByTheBandsAndTheScrollUnlessPrinting) {
    PageView view;
    view.SetRulers();
    view.SetScrollSizes(5000, 5000, 10, 10);
    view.ScrollTo(100, 70);
    platform::RecordingDeviceContext dc;
    view.OnPrepareDC(dc, false);
    EXPECT_EQ(dc.GetViewportOrg(), (platform::Point{20 - 100, 20 - 70}));
    view.OnPrepareDC(dc, true);
    EXPECT_EQ(dc.GetViewportOrg(), (platform::Point{20, 20}));
}

TEST(ZoomingView, TheFactorIsClampedAndPresetsShowTheirPercentage) {
    PageView view;
    view.SetZoom(0.1);
    EXPECT_DOUBLE_EQ(view.GetZoom(), CScrollZoomView::kMinZoom);
    view.SetZoom(20);
    EXPECT_DOUBLE_EQ(view.GetZoom(), 127.0 / 9.0);
    // The default calibration: 4.3 in inches.
    EXPECT_NEAR(CScrollZoomView::GetScreenCalibration(), 90.0936, 1e-9);
    view.OnZoomCommand(ID_ZOOM_FIRST); // "8%" is below the smallest zoom
    EXPECT_DOUBLE_EQ(view.GetZoom(), CScrollZoomView::kMinZoom);
    EXPECT_EQ(static_cast<int>(std::ceil(view.GetZoomPercent())), 20);
    view.OnZoomCommand(ID_ZOOM_100);
    EXPECT_NEAR(view.GetZoomPercent(), 100.0, 1e-9);
}

TEST(ZoomingView, TheUpdateHandlerOffersOnlyReachablePresets) {
    PageView view;
    view.OnZoomCommand(ID_ZOOM_FIRST + 8); // 50 %
    for (unsigned id = ID_ZOOM_FIRST; id <= ID_ZOOM_LAST; ++id) {
        platform::CmdUI cmd(id);
        view.OnUpdateZoomCommand(cmd);
        const int i = static_cast<int>(id - ID_ZOOM_FIRST);
        // 19.47 % to 1271.3 %: 8 to 16 and 1600 are out of reach.
        const bool reachable = id >= ID_ZOOM_FIT_WIDTH || (kZoomPresets[i] >= 20 && kZoomPresets[i] <= 800);
        EXPECT_EQ(cmd.IsEnabled(), reachable) << id;
        if (id < ID_ZOOM_FIT_WIDTH) {
            EXPECT_EQ(cmd.Check().value_or(0), kZoomPresets[i] == 50 ? 1 : 0) << id;
        }
    }
}

TEST(ZoomingView, StepsDoubleInFoursAndAShortDragZoomsInByTheSquareRootOfTwo) {
    PageView view;
    view.SetZoom(1.0);
    for (int i = 0; i < 4; ++i)
        view.ZoomIn();
    EXPECT_NEAR(view.GetZoom(), 2.0, 1e-9);
    for (int i = 0; i < 4; ++i)
        view.ZoomOut();
    EXPECT_NEAR(view.GetZoom(), 1.0, 1e-9);

    struct Case {
        int dx, dy;
        bool fits;
    } cases[] = {{30, 30, false}, {40, 40, false}, {41, 0, true}, {0, 41, true}};
    for (const Case& c : cases) {
        view.SetZoom(1.0);
        CSelectionRect band;
        band.Start(SetZoomedSize({10000, 10000}, 1.0));
        band.Track(
            {10000 * 1 / 100 + c.dx, 10000 * 1 / 100 + c.dy, 10000 + c.dx * 100, 10000 + c.dy * 100, 0});
        view.ZoomToRect(band, 0);
        if (!c.fits)
            EXPECT_NEAR(view.GetZoom(), 1.4142135623730951, 1e-9) << c.dx;
        else
            EXPECT_NE(view.GetZoom(), 1.4142135623730951) << c.dx;
    }
}

TEST(ZoomingView, FittingThePageWidthPutsItsTopAtTheWindowTop) {
    PageView view;
    view.OnZoomCommand(ID_ZOOM_100);
    view.OnZoomCommand(ID_ZOOM_FIT_WIDTH);
    // The page's width fills the client less the vertical ruler band.
    const double expected = (view.ClientSize().width() - view.LeftOffset()) * 100.0 / view.page.cx;
    EXPECT_NEAR(view.GetZoom(), expected, 1e-9);
    EXPECT_NEAR(view.GetScrollPosition().y, 3600 * view.GetZoom() / 100, 1.0);
    // The height before the command: the zoom may take the horizontal bar away.
    const double byHeight = (view.ClientSize().height() - view.TopOffset()) * 100.0 / view.page.cy;
    view.OnZoomCommand(ID_ZOOM_FIT_HEIGHT);
    EXPECT_NEAR(view.GetZoom(), byHeight, 1e-9);
    // The whole page shows: its top below the ruler band, its foot inside the window.
    const int top = static_cast<int>(3600 * view.GetZoom() / 100);
    const int foot = static_cast<int>((3600 + view.page.cy) * view.GetZoom() / 100);
    EXPECT_LE(view.GetScrollPosition().y, top);
    EXPECT_LE(foot - view.GetScrollPosition().y + view.TopOffset(), view.ClientSize().height());
    view.OnZoomCommand(ID_ZOOM_MAX);
    EXPECT_DOUBLE_EQ(view.GetZoom(), CScrollZoomView::kMaxZoom);
}

} // namespace
