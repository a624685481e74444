// A laid-out line in the page arrangement: the screen rectangles of its staff labels, finding a label at
// a point, and the two marks of the editor's current line.
#include "platform/RecordingDeviceContext.h"
#include "render/ScoreDrawContext.h"
#include "score/PageLayout.h"
#include "tests/score/ScoreTreeFixture.h"

#include <gtest/gtest.h>

namespace {

using treefix::TreeDocument;

class StaffLabels : public ::testing::Test {
protected:
    StaffLabels() {
        treefix::RegisterKinds();
        part = doc.AddPart(2, 1);
        CPageFormat f;
        f.width = f.height = 50000;
        f.leftMargin = 1000;
        f.topMargin = 2000;
        f.rightMargin = f.bottomMargin = 0;
        part->PageFormats().SetMode(CPageFormatList::kLooseLeaf);
        part->PageFormats().SetTemplateFormat(0, f);
        CSystem* system = part->GetSystemManager()->GetSystem(0);
        system->SetWidth(20000);
        system->SetFavSysField(1, 3000); // the line's left indent, where the labels stand
        for (int k = 0; k < 2; ++k)
            system->GetMeasure(k)->SetShown(true);
        part->Paginate(false);
        ctx.zoom = 50;
        ctx.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
        page()->Arrange(ctx);
        page()->MeasureRows(ctx);
    }
    CPageLayout* page() { return part->GetPage(0); }
    CSystemBlock& line() { return *page()->Blocks()[0]; }
    const CStaffRecord& Record(int i) { return ctx.GetPageSlot(0)->staves[static_cast<size_t>(i)]; }

    TreeDocument doc;
    CPart* part = nullptr;
    CScoreDrawContext ctx;
};

TEST_F(StaffLabels, LabelsStandLeftOfTheirStaves) {
    ASSERT_EQ(line().StaffLabels().size(), 2u);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const CStaffLabelRecord& r = line().GetLabelPool()->Get(line().StaffLabels()[static_cast<size_t>(k)]);
        const CStaffRecord& staff = Record(k);
        // From the page's left edge, through the left margin (1000) where names reach when the indent is
        // too narrow for them, to the staff's left edge (1000 + 3000), at zoom 50.
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, 2000);
        EXPECT_EQ(r.top, staff.topLine - staff.lineSpacing / 2);
        EXPECT_EQ(r.bottom, staff.topLine + 4 * staff.lineSpacing + staff.lineSpacing / 2);
    }
    const CStaffLabelRecord* second = line().FindStaffLabelAt(600, Record(1).topLine + 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->staff, part->GetSystemManager()->GetStaff(1));
    EXPECT_EQ(line().FindStaffLabelAt(200, Record(1).topLine + 1), second) << "in the left margin";
    EXPECT_EQ(line().FindStaffLabelAt(2000, Record(1).topLine + 1), nullptr); // the staff itself
    EXPECT_EQ(line().FindStaffLabelAt(600, Record(1).topLine + 5 * Record(1).lineSpacing), nullptr);
}

TEST_F(StaffLabels, TheCurrentLineIsMarkedByABandOrByBarsAlongEachRow) {
    using platform::RecordingDeviceContext;
    RecordingDeviceContext band;
    ctx.BeginDraw(&band, false);
    line().DrawStaffLabels(ctx, CSystemBlock::CLineMark::Band);
    ctx.EndDraw();
    const auto rects = band.CallsOf("Rectangle");
    ASSERT_EQ(rects.size(), 1u);
    // From the first staff's room above to the last staff's room below.
    EXPECT_EQ(rects[0].args[1], Record(0).topLine - Record(0).spaceAbove);
    EXPECT_EQ(rects[0].args[3], Record(1).topLine + 4 * Record(1).lineSpacing + Record(1).spaceBelow);

    RecordingDeviceContext bars;
    ctx.BeginDraw(&bars, false);
    line().DrawStaffLabels(ctx, CSystemBlock::CLineMark::RowBars);
    ctx.EndDraw();
    EXPECT_EQ(bars.CallsOf("Rectangle").size(), 4u); // above and below each of the two rows
}

} // namespace
