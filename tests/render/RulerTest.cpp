// The score view's rulers and rubber band, without a window.
#include "platform/RecordingDeviceContext.h"
#include "render/ScoreRuler.h"
#include "render/SelectionRect.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Owner : IRulerOwner {
    double zoom = 1.0;
    platform::Point scroll;
    platform::Point origin{40, 40};
    double unit = 36.0; // pixels per display unit
    int droppedId = 0, droppedAt = -1, moves = 0;
    double GetZoom() const override { return zoom; }
    platform::Point GetScrollPosition() const override { return scroll; }
    platform::Point GetRulerPageOrigin() const override { return origin; }
    platform::Size GetRulerPageSize() const override { return {30000, 40000}; }
    platform::Size GetRulerClientSize() const override { return {400, 300}; }
    double GetPixelsPerUnit() const override { return unit; }
    void OnRulerMarkMoved() override { ++moves; }
    void OnRulerMarkDropped(int id, int position) override {
        droppedId = id;
        droppedAt = position;
    }
};

std::vector<int> Labels(const platform::RecordingDeviceContext& dc, std::vector<int>* at = nullptr) {
    std::vector<int> out;
    for (const platform::RecordedCall& c : dc.CallsOf("TextOut")) {
        out.push_back(std::stoi(c.text));
        if (at)
            at->push_back(c.args[0]);
    }
    return out;
}

TEST(Ruler, LabelsThinOutBelowThirtyPixelsAndTicksNeedAWholeUnit) {
    Owner owner;
    CScoreRuler ruler(CScoreRuler::kHorizontal);
    ruler.SetOwner(&owner);
    {
        // 20 pixels a centimetre: a label every 2 cm, no half or quarter ticks.
        platform::RecordingDeviceContext dc;
        ruler.DrawTicks(dc, 0, 0, 200, 20.0);
        std::vector<int> at;
        EXPECT_EQ(Labels(dc, &at), (std::vector<int>{0, 2, 4, 6, 8, 10}));
        EXPECT_EQ(at, (std::vector<int>{0, 40, 80, 120, 160, 200}));
        EXPECT_TRUE(dc.CallsOf("LineTo").empty());
    }
    {
        // 40 pixels: every centimetre, with a half tick and two quarter ticks in each.
        platform::RecordingDeviceContext dc;
        ruler.DrawTicks(dc, 0, 0, 120, 40.0);
        EXPECT_EQ(Labels(dc), (std::vector<int>{0, 1, 2, 3}));
        std::vector<std::vector<int>> halves, quarters;
        for (const platform::RecordedCall& c : dc.CallsOf("LineTo"))
            (c.args[1] == 8 ? halves : quarters).push_back(c.args);
        EXPECT_EQ(halves.front(), (std::vector<int>{-20, 8, -20, 12}));
        EXPECT_EQ(halves.back(), (std::vector<int>{100, 8, 100, 12}));
        EXPECT_EQ(quarters.front(), (std::vector<int>{-10, 9, -10, 11}));
        EXPECT_EQ(quarters[1], (std::vector<int>{10, 9, 10, 11}));
    }
    {
        // Left of the page origin the labels count up again.
        platform::RecordingDeviceContext dc;
        ruler.DrawTicks(dc, 0, 100, 200, 40.0);
        EXPECT_EQ(Labels(dc), (std::vector<int>{2, 1, 0, 1, 2}));
    }
}

TEST(Ruler, FarDownALongScoreOnlyTheTicksOfTheBandAreDrawn) {
    Owner owner;
    CScoreRuler ruler(CScoreRuler::kHorizontal);
    ruler.SetOwner(&owner);
    constexpr int kUnit = 40, kOrigin = 40, kClient = 400;
    for (const int scroll : {0, kUnit, kUnit + 1, 100000, 4000000}) {
        platform::RecordingDeviceContext dc;
        ruler.DrawTicks(dc, -scroll, kOrigin, scroll + kClient, double(kUnit));
        std::vector<int> at;
        const std::vector<int> labels = Labels(dc, &at);
        ASSERT_FALSE(at.empty()) << scroll;
        // From the last tick at or left of the band's start to the first past its end, whole units from
        // the page origin.
        EXPECT_GE(at.front(), -2 * kUnit) << scroll;
        EXPECT_LE(at.front(), 0) << scroll;
        EXPECT_GE(at.back(), kClient - kUnit) << scroll;
        EXPECT_LE(at.size(), size_t(kClient / kUnit + 3)) << scroll;
        for (size_t i = 0; i < at.size(); ++i)
            EXPECT_EQ(labels[i], std::abs((at[i] + scroll - kOrigin) / kUnit)) << scroll << " " << at[i];
        EXPECT_LE(dc.CallsOf("LineTo").size(), 3 * at.size() + 3) << scroll;
    }
}

TEST(Ruler, AClickTakesTheLastMarkWithinFivePixelsOnItsSide) {
    Owner owner; // zoom 1: 5 pixels are 500 page units
    CScoreRuler ruler(CScoreRuler::kHorizontal);
    ruler.SetOwner(&owner);
    ruler.AddMark(1000, 256, 1, 0);
    ruler.AddMark(1200, 512, 1, 0);
    ruler.AddMark(1000, 768, 0, 0);
    // Client x 70 is content x 50, 10 pixels into the page: page unit 1000.
    EXPECT_TRUE(ruler.OnClick(70, 5));
    EXPECT_EQ(ruler.DraggedMark(), 512);
    // The lower half only sees side 0, even right on a side-1 mark.
    EXPECT_TRUE(ruler.OnClick(70, 15));
    EXPECT_EQ(ruler.DraggedMark(), 768);
    EXPECT_FALSE(ruler.OnClick(200, 15));
    EXPECT_EQ(ruler.DraggedMark(), 0);
    // Dragging past the page's left edge stores 0; the release hands the mark over once.
    ruler.OnClick(70, 15);
    ruler.OnDrag(10);
    EXPECT_EQ(ruler.Marks()[2].position, 0);
    EXPECT_EQ(owner.moves, 1);
    ruler.OnRelease();
    EXPECT_EQ(owner.droppedId, 768);
    EXPECT_EQ(owner.droppedAt, 0);
    EXPECT_EQ(ruler.DraggedMark(), 0);
    ruler.AddMark(-5, 1024, 1, 1);
    EXPECT_EQ(ruler.Marks().back().position, 0);
}

TEST(Ruler, TheBandShowsThePageStripAndTheMarksAtTheirPlace) {
    Owner owner;
    owner.scroll = {10, 0};
    CScoreRuler ruler(CScoreRuler::kVertical);
    ruler.SetOwner(&owner);
    ruler.AddMark(2000, 1024, 1, 1);
    platform::RecordingDeviceContext dc;
    ruler.DrawBand(dc);
    const auto rects = dc.CallsOf("Rectangle");
    // The band, the page strip (origin 40, 400 pixels of page), the bar mark's two rectangles, the corner.
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects[1].args, (std::vector<int>{3, 40, 17, 440}));
    EXPECT_EQ(rects[2].args, (std::vector<int>{2, 55, 4, 65}));
    EXPECT_EQ(rects[4].args, (std::vector<int>{0, 0, 20, 20}));
}

TEST(SelectionRect, FramesCornersAndScrolling) {
    CSelectionRect band;
    band.Start({100, 100, 1000, 1000, 0});
    std::unique_ptr<platform::Rect> oldFrame, newFrame;
    platform::Rect shifted;
    band.GetDragRects(oldFrame, newFrame, {0, 0, 50, 50}, shifted, 0, 0);
    EXPECT_EQ(oldFrame, nullptr);
    ASSERT_NE(newFrame, nullptr);
    EXPECT_EQ(*newFrame, (platform::Rect{100, 100, 100, 100}));
    band.Track({120, 130, 0, 0, 0});
    band.Track({150, 90, 0, 0, 0});
    band.GetDragRects(oldFrame, newFrame, {0, 0, 50, 50}, shifted, 0, 30);
    EXPECT_EQ(*oldFrame, (platform::Rect{100, 100, 120, 130}));
    EXPECT_EQ(*newFrame, (platform::Rect{100, 100, 150, 90}));
    EXPECT_EQ(shifted, (platform::Rect{0, -30, 50, 20}));
    band.UpdateDirection();
    EXPECT_TRUE(band.IsUpward());

    struct Case {
        int dx, dy;
        bool large;
    } cases[] = {{40, 40, false}, {41, 0, true}, {0, -41, true}, {-40, 0, false}};
    for (const Case& c : cases) {
        band.Start({0, 0, 0, 0, 0});
        band.Track({c.dx, c.dy, 0, 0, 0});
        EXPECT_EQ(band.IsLargeEnough(), c.large) << c.dx << "," << c.dy;
    }
    const TZoomedPoint p = SetZoomedSize({9144, -3600}, 1.5);
    EXPECT_EQ(p.deviceX, 137);
    EXPECT_EQ(p.deviceY, -54);
}

} // namespace
