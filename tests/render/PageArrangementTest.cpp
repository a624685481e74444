// The page arrangement of the drawing context: placement modes, staff registration and the conversions
// between staff positions and device y.
#include "render/ScoreDrawContext.h"

#include <gtest/gtest.h>

namespace {

// Fake rows: the context keys its staff map by address only.
const CBlockStaffRow* Row(int n) {
    static char rows[16];
    return reinterpret_cast<const CBlockStaffRow*>(&rows[n]);
}

// A page at the origin with one five-line staff whose top line is at 1000 with spacing 20 (zoom 100).
void OneStaff(CScoreDrawContext& c, int32_t below = 0) {
    c.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    c.PlacePage(nullptr, 50000, 60000, 0, 0, 0, 0, 0, 0, false);
    c.RegisterStaff(0, Row(0), 0, 1000, 5, 20, below, 1, false, false, true, true, false, {});
    c.SelectStaff(Row(0));
}

TEST(PageArrangement, PositionsOfAFiveLineStaff) {
    CScoreDrawContext c;
    OneStaff(c);
    EXPECT_EQ(c.StaffPositionToY(0x8000), 1080);
    EXPECT_EQ(c.StaffPositionToY(0x8008), 1000);
    EXPECT_EQ(c.StaffPositionToY(0x8009), 990);
    EXPECT_EQ(c.StaffPositionToY(0x7FFE), 1100);
    EXPECT_EQ(c.StaffPositionToY(0x8004 | 0x80000), 1040);
    EXPECT_DOUBLE_EQ(c.StaffPositionToYExact(0x8009), 990.0);
    // A fine position's fraction raises the point by up to half a spacing.
    EXPECT_EQ(c.StaffPositionToYFine(0x800000), 1080);
    EXPECT_EQ(c.StaffPositionToYFine(0x8000FF), 1070);
    EXPECT_DOUBLE_EQ(c.StaffPositionToYFineExact(0x8000FF), 1070.0);
}

TEST(PageArrangement, SelectorsBeyondTheSlotUseTheEdgeRecordAndItsSpace) {
    CScoreDrawContext c;
    OneStaff(c, 300);
    // The staff below the last record: the last record shifted by its space below.
    EXPECT_EQ(c.StaffPositionToY(0x8004 | 0x10000), 1040 + 300);
    // The staff above the first record: shifted up by its space above.
    EXPECT_EQ(c.StaffPositionToY(0x8004 | 0x200000), 1040 - 1000);
    // Fine positions add the shift twice.
    EXPECT_EQ(c.StaffPositionToYFine((0x8004 | 0x10000) << 8), 1040 + 600);
    // Only the masked selector counts: 0x80000 and other bits mean this staff.
    EXPECT_EQ(c.StaffPositionToY(0x8004 | 0x400000), 1040);
}

TEST(PageArrangement, YToStaffPositionRoundsHalfStepsAwayFromTheTop) {
    CScoreDrawContext c;
    OneStaff(c);
    EXPECT_EQ(c.YToStaffPosition(1080, false, 0), 0x88000);
    EXPECT_EQ(c.YToStaffPosition(1000, false, 0), 0x88008);
    EXPECT_EQ(c.YToStaffPosition(1005, false, 0), 0x88007); // exactly half a step below the top line
    EXPECT_EQ(c.YToStaffPosition(995, false, 0), 0x88009);
    // Fine: a y on a step is the step x 256 with no fraction.
    EXPECT_EQ(c.YToStaffPositionFine(1040, false, 0), 0x88004 * 256);
}

TEST(PageArrangement, NeighbourStavesTakeThePointBeyondTheirLines) {
    CScoreDrawContext c;
    c.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    c.PlacePage(nullptr, 50000, 60000, 0, 0, 0, 0, 0, 0, false);
    // Top lines at 1000 and 1200; both of one line block, staff numbers 0 and 1.
    c.RegisterStaff(0, Row(0), 0, 1000, 5, 20, 60, 2, false, false, true, false, false, {});
    c.RegisterStaff(1, Row(1), 0, 60, 5, 20, 0, 2, true, false, false, true, false, {});
    c.SelectStaff(Row(0));
    // Below the bottom line (1080) but above the next staff's top line (1200): stays on this staff.
    EXPECT_EQ(c.YToStaffPosition(1100, true, 0), 0x87FFE | 0x80000);
    // Preferring the staff below, any point below the bottom line goes there.
    EXPECT_EQ(c.YToStaffPosition(1100, true, 0x10000) & 0x2F0000, 0x10000);
    // Below the next staff's top line: that staff.
    EXPECT_EQ(c.YToStaffPosition(1210, true, 0), 0x10000 | 0x8007);
    c.SelectStaff(Row(1));
    EXPECT_EQ(c.YToStaffPosition(1070, true, 0), 0x200000 | 0x8001);
}

TEST(PageArrangement, PlacementModes) {
    CScoreDrawContext c;
    // One row: 3600, then each page the gap and its width further right.
    c.ResetPageLayout(CScoreDrawContext::kArrangeRow);
    for (int i = 0; i < 3; ++i)
        c.PlacePage(nullptr, 77724, 100584, 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(c.GetPageOrigin(0), std::make_pair(3600, 3600));
    EXPECT_EQ(c.GetPageOrigin(1).first, 82695);
    EXPECT_EQ(c.GetPageOrigin(2).first, 161790);
    EXPECT_EQ(c.arrangementWidth, 161790 + 77724);

    // Facing: two pages to a row.
    c.ResetPageLayout(CScoreDrawContext::kArrangeFacing);
    for (int i = 0; i < 4; ++i)
        c.PlacePage(nullptr, 1000, 2000, 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(c.GetPageOrigin(0).second, c.GetPageOrigin(1).second);
    EXPECT_EQ(c.GetPageOrigin(2), std::make_pair(3600, 3600 + 2000 + 1371));
    EXPECT_EQ(c.GetPageOrigin(3).second, c.GetPageOrigin(2).second);
    // A right-hand page first in a row ends the row by itself.
    c.ResetPageLayout(CScoreDrawContext::kArrangeFacing);
    c.PlacePage(nullptr, 1000, 2000, 0, 0, 0, 0, 0, 0, true);
    c.PlacePage(nullptr, 1000, 2000, 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(c.GetPageOrigin(1), std::make_pair(3600, 3600 + 2000 + 1371));

    // One column.
    c.ResetPageLayout(CScoreDrawContext::kArrangeColumn);
    c.PlacePage(nullptr, 1000, 2000, 0, 0, 0, 0, 0, 0, false);
    c.PlacePage(nullptr, 1000, 3000, 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(c.GetPageOrigin(1), std::make_pair(3600, 3600 + 2000 + 1371));
    EXPECT_EQ(c.arrangementHeight, 3600 + 2000 + 1371 + 3000);

    // Printing: every page at the origin.
    c.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    c.PlacePage(nullptr, 1000, 2000, 0, 0, 0, 0, 0, 0, false);
    c.PlacePage(nullptr, 1000, 2000, 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(c.GetPageOrigin(1), std::make_pair(0, 0));
}

TEST(PageArrangement, PageLookUpsAndDeviceRectangles) {
    CScoreDrawContext c;
    c.zoom = 50.0;
    c.ResetPageLayout(CScoreDrawContext::kArrangeColumn);
    c.PlacePage(nullptr, 1000, 2000, 100, 200, 0, 0, 0, 0, false);
    EXPECT_EQ(c.FindPageAt(3600, 3600), 0);
    EXPECT_EQ(c.FindPageAt(4600, 3600), -1); // the right edge is outside
    EXPECT_EQ(c.FindPageAt(3599, 3600), -1);
    EXPECT_EQ(c.GetPageDeviceOrigin(0), std::make_pair(1800, 1800));
    EXPECT_EQ(c.GetPageDeviceOrigin(5), std::make_pair(0, 0));
    EXPECT_EQ(c.GetPageDeviceBounds(0), (CDeviceRect{1800, 1800, 2300, 2800}));
    // The shadow (457 page units) and one unit are added on the right and at the bottom.
    EXPECT_EQ(c.GetPageDeviceRect(0), (CDeviceRect{1800, 1800, 228 + 2300 + 1, 228 + 2800 + 1}));
    EXPECT_EQ(c.GetPageDeviceRect(1), CDeviceRect{});
    // The staff cursor starts below the top margin; the origin right of the left margin.
    c.RegisterStaff(0, Row(0), 50, 0, 5, 20, 0, 1, false, false, true, true, false, {});
    c.SelectStaff(Row(0));
    EXPECT_EQ(c.LoadStaffOrigin(), 3600 + 100 + 50);
    EXPECT_EQ(c.GetCurrentStaffRecord()->topLine, (3600 + 200) / 2);
    EXPECT_EQ(c.GetStaffLineSpacing(), 10);
    // The line spacing is never below 2 device units.
    c.zoom = 1.0;
    c.RegisterStaff(1, Row(1), 0, 0, 5, 20, 0, 1, false, false, true, true, false, {});
    c.SelectStaff(Row(1));
    EXPECT_EQ(c.GetStaffLineSpacing(), 2);
}

TEST(PageArrangement, UnregisteredRowsAndOssiaRanges) {
    CScoreDrawContext c;
    OneStaff(c);
    c.SelectStaff(Row(5)); // never registered: slot 0, record 0
    EXPECT_EQ(c.GetCurrentStaff(), Row(5));
    EXPECT_EQ(c.StaffPositionToY(0x8000), 1080);
    CStaffRecord ossia;
    ossia.ossia = true;
    ossia.shownRanges = {{100, 200}};
    EXPECT_FALSE(CScoreDrawContext::IsOutsideShownRanges(ossia, 100));
    EXPECT_FALSE(CScoreDrawContext::IsOutsideShownRanges(ossia, 200));
    EXPECT_TRUE(CScoreDrawContext::IsOutsideShownRanges(ossia, 201));
    ossia.ossia = false;
    EXPECT_FALSE(CScoreDrawContext::IsOutsideShownRanges(ossia, 5000));
    CDeviceRect extent{100, 0, 200, 0};
    // Widened by its own width on both sides: 0 to 300.
    CDeviceRect clip{300, 0, 400, 0};
    c.origin = 0;
    EXPECT_TRUE(c.OverlapsClipX(&extent, &clip));
    clip = {301, 0, 500, 0};
    EXPECT_FALSE(c.OverlapsClipX(&extent, &clip));
    EXPECT_TRUE(c.OverlapsClipX(nullptr, &clip));
}

TEST(PageArrangement, DamagedSizesStayInRange) {
    // Page sizes, margins and staff gaps as a damaged file may give them: the plane and the records are
    // held at the ends of the 32-bit range.
    CScoreDrawContext c;
    c.zoom = 400;
    c.ResetPageLayout(CScoreDrawContext::kArrangeRow);
    for (int i = 0; i < 3; ++i) {
        c.PlacePage(nullptr, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, 0, INT32_MAX, INT32_MAX, false);
        c.AdvanceStaffCursor(INT32_MAX);
        c.RegisterStaff(i, Row(i), INT32_MAX, INT32_MAX, 5, 609, INT32_MAX, 1, false, false, true, true,
                        false, {});
    }
    EXPECT_EQ(c.GetPageSlot(2)->left, INT32_MAX);
    EXPECT_EQ(c.GetPageSlot(2)->right, INT32_MAX);
    EXPECT_EQ(c.arrangementWidth, INT32_MAX);
    c.SelectStaff(Row(2));
    EXPECT_EQ(c.GetCurrentStaffRecord()->left, INT32_MAX);
    EXPECT_EQ(c.StaffPositionToY(0x8000 | 0x10000), INT32_MAX);
    EXPECT_EQ(c.StaffPositionToYFine(0x800000 | 0x1000000), INT32_MAX);
    // A y far above the staff: its step keeps the low 16 bits, as every position does (0x8008 +
    // round(2^32 / 1218) wraps to 0x4E6E), on the own staff. The step's y and the next one's are both held
    // at the end of the range, so the step has no height and the fine position no fraction.
    EXPECT_EQ(c.YToStaffPosition(INT32_MIN, true, 0), 0x84E6E);
    EXPECT_EQ(c.YToStaffPositionFine(INT32_MIN, true, 0), 0x84E6E * 256);

    c.ResetPageLayout(CScoreDrawContext::kArrangeColumn);
    c.PlacePage(nullptr, 100, INT32_MIN, 0, INT32_MIN, 0, 0, INT32_MIN, 0, false);
    c.RegisterStaff(0, Row(0), INT32_MIN, INT32_MIN, 5, 609, INT32_MIN, 1, false, false, true, true, false,
                    {});
    c.PlacePage(nullptr, 100, INT32_MIN, 0, 0, 0, 0, 0, 0, false);
    c.SelectStaff(Row(0));
    EXPECT_EQ(c.GetCurrentStaffRecord()->left, INT32_MIN + 3600);
    EXPECT_EQ(c.StaffPositionToY(0x8008), INT32_MIN);
    EXPECT_LE(c.StaffPositionToY(0x8008 | 0x200000), 0); // the room above counted once, held in range
    // Far below a staff at the top of the range: the staff above is asked for but there is none.
    EXPECT_EQ(c.YToStaffPosition(INT32_MAX, true, 0x200000), 0x8B1A2);
    EXPECT_EQ(c.YToStaffPositionFine(INT32_MAX, true, 0x20000000), 0x8B1A2 * 256);
}

} // namespace
