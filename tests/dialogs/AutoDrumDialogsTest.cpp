// The automatic drum track's sequence dialog answered in place of its modal loop: the style files it lists,
// how its commands edit the plan, the fields of the selected entry, and OK as one undo step of the score.
#include "dialogs/ui/AutoDrumDlgs.h"
#include "dialogs/ui/SpinArrows.h"
#include "platform/UiService.h"
#include "score/SideFiles.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/MidiGrid.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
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

// Four 4/4 columns at 120 ticks a quarter: a kick on every beat of columns 2 and 3 (1-based), a tied snare
// from the last eighth of column 2 into column 3, a kick at the start of column 4 and a piano note.
struct DrumGrid : bvtest::MidiGrid {
    bvtest::UserDataHome home;
    CMidiInstrument* drums;
    CMidiInstrument* piano;
    DrumGrid() {
        drums = set.CreateInstrument();
        drums->SetPercussion(true);
        piano = set.CreateInstrument();
        for (int column : {1, 2})
            for (int beat = 0; beat < 4; ++beat)
                Note(column, beat * 120, 60, 36)->SetInstrument(drums);
        Note(1, 420, 120, 38)->SetInstrument(drums);
        Note(3, 0, 60, 36)->SetInstrument(drums);
        Note(1, 0, 480, 60)->SetInstrument(piano);
    }
};

TEST(DrumPatternDialog, KeepsTheRangeInsideTheMeasuresAndGeneratesItsHits) {
    DrumGrid g;
    CDrumTrackCreateDialog d(&g.doc.midi, nullptr, SideFileFolder());
    d.OnInitDialog();
    EXPECT_EQ(static_cast<QComboBox*>(d.GetDlgItem(CDrumTrackCreateDialog::IDC_STYLE))->currentText(),
              QStringLiteral("Rock"));
    // A length past the measures left is cut back, a length of 0 becomes 1, a beginning of 0 the first.
    struct Case {
        const char *begin, *length, *wantBegin, *wantLength;
    };
    for (const Case& c : {Case{"3", "9", "3", "2"}, Case{"2", "0", "2", "1"}, Case{"0", "2", "1", "2"},
                          Case{"9", "1", "4", "1"}}) {
        d.SetDlgItemText(CDrumTrackCreateDialog::IDC_BEGIN, c.begin);
        d.SetDlgItemText(CDrumTrackCreateDialog::IDC_LENGTH, c.length);
        d.ApplyRangeRule();
        EXPECT_EQ(d.GetDlgItemText(CDrumTrackCreateDialog::IDC_BEGIN), c.wantBegin) << c.begin;
        EXPECT_EQ(d.GetDlgItemText(CDrumTrackCreateDialog::IDC_LENGTH), c.wantLength) << c.length;
    }
    // The arrows stop where the measures do.
    d.SetDlgItemText(CDrumTrackCreateDialog::IDC_BEGIN, "3");
    d.SetDlgItemText(CDrumTrackCreateDialog::IDC_LENGTH, "1");
    d.ApplyRangeRule();
    auto* lengthArrows = static_cast<CSpinArrows*>(d.GetDlgItem(CDrumTrackCreateDialog::IDC_LENGTH_SPIN));
    for (int press = 0; press < 3; ++press)
        lengthArrows->Step(1);
    EXPECT_EQ(d.GetDlgItemText(CDrumTrackCreateDialog::IDC_LENGTH), "2");
    bvtest::Responder().Clear();
    EXPECT_EQ(d.PressOK(), 0); // no name
    d.SetDlgItemText(CDrumTrackCreateDialog::IDC_NAME, "Mine");
    d.SetDlgItemText(CDrumTrackCreateDialog::IDC_BEGIN, "1");
    d.SetDlgItemText(CDrumTrackCreateDialog::IDC_LENGTH, "1");
    EXPECT_EQ(d.PressOK(), 0); // no drums in the first measure
    d.SetDlgItemText(CDrumTrackCreateDialog::IDC_BEGIN, "2");
    d.SetDlgItemText(CDrumTrackCreateDialog::IDC_LENGTH, "2");
    ASSERT_EQ(d.PressOK(), IDOK);
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Please enter name for new style.");
    EXPECT_EQ(shown[1].text, "There aren't drum events in selected region. Please correct your selection.");
    // Eight kicks and the snare, once though tied; the kick at the range's end is not taken.
    const CDrumPattern& made = d.Pattern();
    ASSERT_EQ(made.Events().size(), 9u);
    EXPECT_EQ(made.length, 2);
    EXPECT_EQ(made.beats, 4);
    CDrumPattern saved;
    saved.SetName("Mine");
    ASSERT_TRUE(saved.LoadStyleFile(SideFileFolder(), true));
    EXPECT_EQ(saved.Events(), made.Events());
    // The same name again: asked first, and No changes nothing.
    bvtest::Responder().QueueAnswer(platform::IDNO);
    d.SetDlgItemText(CDrumTrackCreateDialog::IDC_LENGTH, "1");
    EXPECT_EQ(d.PressOK(), 0);
    ASSERT_TRUE(saved.LoadStyleFile(SideFileFolder(), true));
    EXPECT_EQ(saved.Events().size(), 9u);
    bvtest::Responder().Clear();
}

TEST(AutoDrumDialog, TextsFit) {
    OnePartScore f;
    f.doc.AddPart(1, 1);
    D d(f.doc.score.get());
    bvtest::ExpectTextsFit(d, "Automatic Drum Track");
    DrumGrid g;
    CDrumTrackCreateDialog generate(&g.doc.midi);
    bvtest::ExpectTextsFit(generate, "Generate Automatic Drumtrack Pattern");
}

} // namespace
