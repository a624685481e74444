// What the editor draws over the notation through the drawing context: the ghost of the note to insert
// with its ledger lines, and the wavy line of a chord rolled over two staves.
#include "platform/RecordingDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/ScoreDrawContext.h"
#include "tests/render/StaffFixture.h"

#include <gtest/gtest.h>

namespace {

class EditorOverlays : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(render::EnsureMusicFontLoaded());
        ctx.zoom = 100.0;
        test::AddPage(ctx);
        test::AddStaff(ctx, 200, 20);
        upper = ctx.GetCurrentStaff();
        test::AddStaff(ctx, 500, 20);
        lower = ctx.GetCurrentStaff();
        ASSERT_NE(upper, nullptr);
        ASSERT_NE(upper, lower);
        ctx.SelectStaff(upper);
    }
    CScoreDrawContext ctx;
    platform::RecordingDeviceContext dc;
    const CBlockStaffRow* upper = nullptr;
    const CBlockStaffRow* lower = nullptr;
};

TEST_F(EditorOverlays, TheInsertionMarkerShowsWithinElevenStepsOfTheStaff) {
    struct Case {
        int32_t position;
        bool shown;
        size_t ledgers;
    } cases[] = {
        {0x88004, true, 0},  // the middle line
        {0x8800C, true, 2},  // two ledger lines above the staff
        {0x87FFC, true, 2},  // two below it
        {0x87FF5, true, 5},  // the lowest position shown
        {0x88013, true, 5},  // the highest
        {0x87FF4, false, 0}, // one step beyond
        {0x88014, false, 0},
    };
    for (const Case& c : cases) {
        dc.Clear();
        ctx.BeginDraw(&dc, false);
        EXPECT_EQ(ctx.DrawInsertionMarker(1000, c.position), c.shown) << std::hex << c.position;
        ctx.EndDraw();
        EXPECT_EQ(dc.CallsOf("Ellipse").size(), c.shown ? 1u : 0u) << std::hex << c.position;
        // Ledger lines are bars as thick as a staff line.
        EXPECT_EQ(dc.CallsOf("LineTo").size() + dc.CallsOf("Rectangle").size(), c.ledgers)
            << std::hex << c.position;
        // In the grey of a ghost, never in black, up to the head.
        for (const auto& call : dc.Calls()) {
            if (call.op == "Ellipse")
                break;
            if (call.op == "SelectPen" || call.op == "SelectBrush") {
                EXPECT_NE(call.color, 0u) << call.ToString();
            }
        }
    }
}

TEST_F(EditorOverlays, ARollOverTwoStavesRunsFromTheUpperStaffToTheLower) {
    ctx.BeginDraw(&dc, false);
    // From the top line of the upper staff to the bottom line of the lower one.
    ctx.DrawArpeggio(1000, upper, 0x800800, lower, 0x800000, false);
    ctx.EndDraw();
    const auto waves = dc.CallsOf("TextOut");
    ASSERT_GT(waves.size(), 10u);
    int top = INT32_MAX;
    int bottom = INT32_MIN;
    for (const auto& w : waves) {
        top = std::min(top, w.args[1]);
        bottom = std::max(bottom, w.args[1]);
    }
    EXPECT_LT(top, 260);
    EXPECT_GT(bottom, 540);
    // The staff current before stays current.
    EXPECT_EQ(ctx.GetCurrentStaff(), upper);
}

} // namespace
