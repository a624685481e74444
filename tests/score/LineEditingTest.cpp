// Commands on one printed line: splitting it at a barline, its indents; velocity handles of a row.
#include "notation/BarlineChunk.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/System.h"
#include "tests/score/ScoreTreeFixture.h"

#include <gtest/gtest.h>

namespace {

using treefix::TreeDocument;

class LineEditing : public ::testing::Test {
protected:
    LineEditing() {
        treefix::RegisterKinds();
        part = doc.AddPart(1, 2);
        CPageFormat f;
        f.width = 50000;
        f.height = 50000;
        f.leftMargin = f.rightMargin = f.topMargin = f.bottomMargin = 0;
        part->PageFormats().SetMode(CPageFormatList::kLooseLeaf);
        part->PageFormats().SetTemplateFormat(0, f);
        for (int i = 0; i < 2; ++i) {
            System(i)->SetWidth(25000);
            System(i)->GetMeasure(0)->SetShown(true);
        }
        part->Paginate(false);
    }
    CSystem* System(int i) const { return part->GetSystemManager()->GetSystem(i); }
    CSystemBlock* Line() const { return part->GetPage(0)->Blocks()[0].get(); }

    TreeDocument doc;
    CPart* part = nullptr;
};

TEST_F(LineEditing, SplittingALineMovesTheSystemAfterTheBarlineRightOfTheSplitPoint) {
    CSystemBlock* line = Line();
    ASSERT_EQ(line->GetAvailableWidth(), 50000);
    CBarlineChunk* barline = System(0)->GetEndBarline();
    ASSERT_EQ(barline->GetSystemAfter(), System(1));
    const int32_t height = line->GetHeight();
    doc.recorder.Begin(0);
    line->SplitLineAt(doc.recorder, barline, 10000);
    doc.recorder.End();
    EXPECT_EQ(System(1)->GetFavSysParam(1), 11800);
    EXPECT_EQ(System(0)->GetFavSysParam(2), 41800);
    EXPECT_EQ(System(0)->GetLayoutWidth(), 25000 - 1800);
    EXPECT_EQ(System(1)->GetLayoutWidth(), 25000 - 1800);
    EXPECT_EQ(System(1)->GetFavSysParam(4), -height);
    // A barline without a neighbour splits nothing.
    doc.recorder.Begin(0);
    line->SplitLineAt(doc.recorder, System(0)->GetStartBarline(), 10000);
    doc.recorder.End();
    EXPECT_EQ(System(0)->GetFavSysParam(1), 0);
}

TEST_F(LineEditing, AVelocityDragAtOneXChangesNothing) {
    CBlockStaffRow* row = Line()->Rows().front().get();
    EXPECT_FALSE(row->DragVelocities(&doc.recorder, 100, 0x7FF900, 100, 0x800F00));
}

} // namespace
