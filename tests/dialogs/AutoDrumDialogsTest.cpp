// The automatic drum track's sequence dialog answered in place of its modal loop: the style files it lists,
// how its commands edit the plan, the fields of the selected entry, and OK as one undo step of the score.
#include "dialogs/ui/AutoDrumDlgs.h"
#include "platform/UiService.h"
#include "score/SideFiles.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/score/ScoreTreeFixture.h"

#include <QListWidget>
#include <gtest/gtest.h>

namespace {

using platform::IDCANCEL;
using platform::IDOK;
using D = CSelectAutoDrumPtrn;

std::vector<std::string> Lines(const D& d) {
    std::vector<std::string> lines;
    for (int i = 0; i < d.Sequence()->count(); ++i)
        lines.push_back(d.Sequence()->item(i)->text().toStdString());
    return lines;
}

int StyleRow(const D& d, const std::string& name) {
    for (size_t i = 0; i < d.StyleRows().size(); ++i)
        if (d.StyleRows()[i].texts[0] == name)
            return int(i);
    return -1;
}

struct OnePartScore {
    bvtest::UserDataHome home;
    treefix::TreeDocument doc;
    CPart* part;
    OnePartScore() {
        treefix::RegisterKinds();
        part = doc.AddPart(1, 2);
    }
};

TEST(AutoDrumDialog, ListsTheStylesAndBuildsTheSequenceMeasureByMeasure) {
    OnePartScore f;
    D d(f.doc.score.get());
    d.OnInitDialog();
    // One part: no choice, the track goes to it.
    EXPECT_FALSE(d.GetDlgItem(D::IDC_PART)->isVisibleTo(&d));
    EXPECT_EQ(d.targetPart, f.part);
    const int rock = StyleRow(d, "Rock");
    ASSERT_GE(rock, 0);
    EXPECT_EQ(d.StyleRows()[size_t(rock)].texts[1], "Rock");
    ASSERT_LT(rock, StyleRow(d, "Waltz")); // sorted by name
    d.SortStyles(2);                       // by beats: the waltz's three before the rock's four
    EXPECT_LT(StyleRow(d, "Waltz"), StyleRow(d, "Rock"));

    d.SelectStyle(StyleRow(d, "Rock"));
    d.OnInsert();
    ASSERT_EQ(Lines(d), (std::vector<std::string>{"  1 - ...\tRock"}));
    d.SetDlgItemText(D::IDC_FROM, "5");
    d.OnInsertSilents();
    ASSERT_EQ(Lines(d), (std::vector<std::string>{"  1 - 4  \tRock", "  5 - ...\t"}));
    // A silent entry selected: no begin and end to edit.
    d.Sequence()->setCurrentRow(1);
    EXPECT_FALSE(d.GetDlgItem(D::IDC_BEGIN)->isVisibleTo(&d));
    EXPECT_FALSE(d.GetDlgItem(D::IDC_END)->isVisibleTo(&d));
    d.Sequence()->setCurrentRow(0);
    EXPECT_TRUE(d.GetDlgItem(D::IDC_END)->isVisibleTo(&d));
    EXPECT_EQ(d.GetDlgItemText(D::IDC_END), "4");
    d.OnEnd(2);
    EXPECT_EQ(Lines(d), (std::vector<std::string>{"  1 - 2  \tRock", "  3 - ...\t"}));
    d.OnDeleteAll();
    EXPECT_EQ(d.plan.CountNamed(), 0);
}

TEST(AutoDrumDialog, OkIsOneUndoStepAndCancelChangesNothing) {
    OnePartScore f;
    CScore& score = *f.doc.score;
    auto insertRock = [](CScoreDialog& base) {
        auto& d = static_cast<D&>(base);
        d.SelectStyle(StyleRow(d, "Rock"));
        d.OnInsert();
    };
    {
        bvtest::ScriptedDialogs script([&](CScoreDialog& d) {
            insertRock(d);
            return IDCANCEL;
        });
        EXPECT_FALSE(EditAutoDrumTrack(score, f.doc.recorder));
    }
    EXPECT_EQ(score.DrumPlan().CountNamed(), 0);
    EXPECT_EQ(f.doc.history.GetUndoCount(), 0);
    {
        bvtest::ScriptedDialogs script([&](CScoreDialog& d) {
            insertRock(d);
            return d.PressOK();
        });
        EXPECT_TRUE(EditAutoDrumTrack(score, f.doc.recorder));
    }
    ASSERT_EQ(score.DrumPlan().CountNamed(), 1);
    EXPECT_EQ(score.DrumPlan().Entries()[0].GetName(), "Rock");
    EXPECT_EQ(f.doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(f.doc.history.Undo());
    EXPECT_EQ(score.DrumPlan().CountNamed(), 0);
}

TEST(AutoDrumDialog, TextsFit) {
    OnePartScore f;
    f.doc.AddPart(1, 1);
    D d(f.doc.score.get());
    bvtest::ExpectTextsFit(d, "Automatic Drum Track");
}

} // namespace
