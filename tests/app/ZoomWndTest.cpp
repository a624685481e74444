// The Scan View window's list of views, its magnification and its placement.
#include "render/ui/ZoomWnd.h"
#include "platform/Profile.h"
#include "services/ProfileEntries.h"
#include "services/SharedFunctions.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Drives the single shared CZoomWnd instance through its view list, flags, placement and image.
// State outlives a test here, so TearDown empties the list, destroys the window, clears the image
// and removes both stored profile entries. A later CreateOnce then starts from the defaults again.
struct ZoomWndFixture : ::testing::Test {
    void TearDown() override {
        CZoomWnd& w = CZoomWnd::Instance();
        for (int i = 0; i < CZoomWnd::kMaxViews; ++i)
            while (QWidget* v = w.ViewAt(0))
                w.RemoveView(v);
        // The window goes before its profile entries: closing stores the flags, and entries
        // removed first could come back and reach the next test.
        w.DestroyWindow();
        w.SetImage(nullptr, 0);
        platform::Profile::Instance().Remove("Settings", "ZoomWndRect");
        platform::Profile::Instance().Remove("Settings", "ZoomWndFlags");
    }
};

TEST_F(ZoomWndFixture, TheListKeepsTheNewestEightAndAClickSwapsWithTheFirst) {
    CZoomWnd& w = CZoomWnd::Instance();
    std::vector<std::unique_ptr<QWidget>> views;
    for (int i = 0; i < 9; ++i) {
        views.push_back(std::make_unique<QWidget>());
        EXPECT_EQ(w.AddView(views.back().get()), std::min(i + 1, 8));
    }
    // New views enter at the front, so after nine of them views[k] sits in slot 8 - k.
    EXPECT_EQ(w.ViewAt(0), views[8].get());
    EXPECT_EQ(w.ViewAt(7), views[1].get()); // the first one fell off
    // The third moves to the front by swapping; the second stays.
    EXPECT_EQ(w.MoveToFront(views[6].get()), 2);
    EXPECT_EQ(w.ViewAt(0), views[6].get());
    EXPECT_EQ(w.ViewAt(1), views[7].get());
    EXPECT_EQ(w.ViewAt(2), views[8].get());
    // Success returns the slot the view came from, as 2 above; a view not in the list gives
    // kMaxViews.
    EXPECT_EQ(w.MoveToFront(views[0].get()), CZoomWnd::kMaxViews);
    // A destroyed view ends the live part of the list.
    views[7].reset();
    // Slot 1 held the destroyed view, so the count is 0 although views[8] still lives in slot 2.
    EXPECT_EQ(w.RemoveView(views[6].get()), 0);
}

TEST_F(ZoomWndFixture, MagnificationFlagsAndTheSkippedRefresh) {
    CZoomWnd& w = CZoomWnd::Instance();
    w.CreateOnce();
    EXPECT_EQ(w.Flags(), 65796); // the stored default: follow the mouse, show the scan, 25 %
    EXPECT_EQ(w.GetMagnificationPercent(), 25);
    EXPECT_EQ(w.SetMagnification(1), 1);
    EXPECT_EQ(w.GetMagnificationPercent(), 50);
    EXPECT_EQ(w.HasMagnification(1), 2);
    EXPECT_EQ(w.HasMagnification(2), 0);
    EXPECT_EQ(w.SetMagnification(4), -1);
    EXPECT_EQ(CZoomWnd::FindCommand(287), 2);
    EXPECT_EQ(CZoomWnd::FindCommand(288), -1);
    w.Show();
    w.SetFlags(w.Flags() | CZoomWnd::kSkipRefresh);
    // The flag suppresses one refresh and is cleared by it, so the next call goes through.
    EXPECT_FALSE(w.Refresh(nullptr, 0, true));
    EXPECT_EQ(w.Flags() & CZoomWnd::kSkipRefresh, 0);
    const QPoint centre(300, 400);
    EXPECT_TRUE(w.Refresh(&centre, 7, false));
    EXPECT_EQ(w.CentrePoint(), centre);
    EXPECT_EQ(w.ReloadValue(), 7);
    // Closing the window with no view to serve just hides it; the flags are stored.
    w.Window()->close();
    EXPECT_FALSE(w.IsVisible());
    w.DestroyWindow();
    // The default 0x10104 became 0x10102: the 4 of 25 % gave way to the 2 of 50 %.
    EXPECT_EQ(ReadProfileIntById(IDS_PROFILE_ZOOM_WND_FLAGS), 0x10102);
}

TEST_F(ZoomWndFixture, AStoredRectangleOffTheScreenIsPulledBackInside) {
    platform::Rect work;
    GetDesktopWorkRect(work);
    // The rectangle is 300 by 300 and overhangs by 200 and 250; it must be moved, not shrunk.
    WriteWindowRectById(IDS_PROFILE_ZOOM_WND_RECT,
                        {work.right - 100, work.bottom - 50, work.right + 200, work.bottom + 250});
    CZoomWnd& w = CZoomWnd::Instance();
    w.CreateOnce();
    const QRect g = w.Window()->geometry();
    EXPECT_EQ(g.width(), 300);
    // QRect::right() is the last column inside, one less than the exclusive edge in work.
    EXPECT_EQ(g.right() + 1, work.right);
    EXPECT_EQ(g.bottom() + 1, work.bottom);
}

TEST_F(ZoomWndFixture, NoImageUntilAFileLoadsAndNullClearsIt) {
    CZoomWnd& w = CZoomWnd::Instance();
    EXPECT_FALSE(w.SetImage("/no/such/scan.tif", 1));
    EXPECT_EQ(w.GetImageHolder(), nullptr);
    EXPECT_EQ(w.ImageFile(), "/no/such/scan.tif");
    EXPECT_FALSE(w.SetImage(nullptr, 0));
    EXPECT_TRUE(w.ImageFile().empty());
}

} // namespace
