// The score view's structure commands on the piano piece (systems, staves, parts, ossias), each one undo
// step that gives the bytes back, and going to a place with the view scrolled to it.
#include "editing/PaletteSet.h"
#include "notation/OssiaChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "score/PageArrangement.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"
#include "tests/editing/PianoEditor.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A view with a window over the content that records how far it was asked to scroll.
class WindowView : public bvtest::NoPrefsView {
public:
    platform::Rect GetContentClientRect() const override { return client; }
    platform::Point ScrollContentBy(platform::Point delta) override {
        scrolled.push_back(delta);
        client = {client.left + delta.x, client.top + delta.y, client.right + delta.x,
                  client.bottom + delta.y};
        return delta;
    }
    platform::Rect client;
    std::vector<platform::Point> scrolled;
};

class StructureCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette)); }

    CSystemManager* Manager(int part = 0) { return doc.score->GetPart(part)->GetSystemManager(); }

    // `edit` makes exactly one undo step; undo gives the saved bytes from before, redo those after, twice.
    // The step is left done.
    // The bytes once the part is laid out, as the document lays it out after every undo and redo (spans
    // keep the shape the layout gives them).
    std::vector<uint8_t> LaidOutBytes() {
        editor->Relayout();
        return doc.Save();
    }
    void CheckOneStep(const char* what, const std::function<void()>& edit) {
        const auto before = LaidOutBytes();
        const int32_t steps = doc.history.GetUndoCount();
        edit();
        EXPECT_EQ(doc.history.GetUndoCount(), steps + 1) << what;
        const auto after = LaidOutBytes();
        EXPECT_NE(after, before) << what << ": nothing changed";
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(doc.history.Undo()) << what;
            EXPECT_EQ(LaidOutBytes(), before) << what << ": undo " << round;
            ASSERT_TRUE(doc.history.Redo()) << what;
            EXPECT_EQ(LaidOutBytes(), after) << what << ": redo " << round;
        }
    }

    // A device point in the middle of the row's staff, `x` page units from the row's start.
    platform::Point PointOnRow(const CBlockStaffRow& row, int32_t x) {
        CScoreDrawContext& dc = editor->DrawContext();
        dc.SelectStaff(&row);
        const CStaffGeometry g = dc.GetCurrentStaffGeometry();
        return {dc.ToDevice(row.x + x), g.topLine + (g.lines - 1) * g.lineSpacing / 2};
    }

    treefix::TreeDocument doc;
    WindowView view;
    CPaletteSet palette;
    std::unique_ptr<CScoreEditor> editor;
};

TEST_F(StructureCommands, SystemsGoInAboveAndBelowTheLineAndTheLineGoes) {
    CSystemManager* m = Manager();
    const int count = m->GetSystemCount();
    const CSystemBlock* line = editor->GetCurrentBlock();
    ASSERT_NE(line, nullptr);
    const int firstOfLine = line->GetFirstSystem()->GetIndex();
    const int lastOfLine = line->GetLastSystem()->GetIndex();
    CSystem* oldFirst = m->GetSystem(firstOfLine);
    ASSERT_TRUE(oldFirst->HasOwnTimeSignature()) << "the piece's first line starts with its time signature";

    CheckOneStep("insert below", [&] { editor->InsertSystemBelow(); });
    EXPECT_EQ(m->GetSystemCount(), count + 1);
    // A line wide, the new system stands on a line of its own.
    const CSystemBlock* own = doc.score->GetPart(0)->FindBlockOfSystemIndex(lastOfLine + 1);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetFirstSystem(), own->GetLastSystem());
    doc.history.Undo();
    editor->Relayout();

    CheckOneStep("insert above", [&] { editor->InsertSystemAbove(); });
    CSystem* made = m->GetSystem(firstOfLine);
    ASSERT_NE(made, oldFirst);
    EXPECT_TRUE(made->HasOwnTimeSignature()) << "the new first system takes the time signature";
    EXPECT_FALSE(oldFirst->HasOwnTimeSignature());
    doc.history.Undo();
    editor->Relayout();

    editor->GoTo(CScoreEditor::kGoToSystem, 0);
    const int inLine = editor->GetCurrentBlock()->GetLastSystem()->GetIndex() + 1;
    CheckOneStep("remove the line", [&] { editor->RemoveSystems(); });
    EXPECT_EQ(m->GetSystemCount(), count - inLine);
}

// The part's last system is emptied, not deleted.
TEST_F(StructureCommands, RemovingTheLineOfThePartsLastSystemEmptiesIt) {
    CSystemManager* m = Manager();
    // The lines go from the last, until the first is left.
    for (;;) {
        editor->GoTo(CScoreEditor::kGoToSystem, m->GetSystemCount() - 1);
        if (editor->GetCurrentBlock()->GetFirstSystem()->GetIndex() == 0)
            break;
        const int count = m->GetSystemCount();
        editor->RemoveSystems();
        ASSERT_LT(m->GetSystemCount(), count);
    }
    ASSERT_FALSE(m->GetSystem(0)->IsEmpty());
    CheckOneStep("remove the last line", [&] { editor->RemoveSystems(); });
    EXPECT_EQ(m->GetSystemCount(), 1);
    EXPECT_TRUE(m->GetSystem(0)->IsEmpty());
}

TEST_F(StructureCommands, AStaffRemovedFromTheLineIsShownThereAgainByInsertStaff) {
    // The lower staff of the first line is current.
    const CSystemBlock* line = editor->GetCurrentBlock();
    ASSERT_EQ(line->CountRegularRows(), 2);
    const CBlockStaffRow* lower = line->GetRegularRow(1);
    editor->HitTest(PointOnRow(*lower, 2000), false, false);
    ASSERT_EQ(editor->GetCurrentRow()->GetStaff()->GetRegularIndex(), 1);
    EXPECT_TRUE(editor->CanRemoveStaff());
    EXPECT_FALSE(editor->CanInsertStaff(false)) << "the staff above is shown";
    EXPECT_FALSE(editor->CanInsertStaff(true)) << "there is no staff below";

    CheckOneStep("remove staff", [&] { editor->RemoveStaff(); });
    line = editor->GetCurrentBlock();
    EXPECT_EQ(line->CountRegularRows(), 1);
    EXPECT_FALSE(editor->CanRemoveStaff()) << "a line keeps its last staff";
    ASSERT_EQ(editor->GetCurrentRow()->GetStaff()->GetRegularIndex(), 0);
    EXPECT_FALSE(editor->CanInsertStaff(false));
    EXPECT_TRUE(editor->CanInsertStaff(true)) << "the staff below is hidden in this line";

    CheckOneStep("insert staff below", [&] { editor->InsertStaffBelow(); });
    EXPECT_EQ(editor->GetCurrentBlock()->CountRegularRows(), 2);
}

TEST_F(StructureCommands, AnOssiaGoesOverTheMeasureUnderThePointAndComesOffAgain) {
    const CBlockStaffRow* upper = editor->GetCurrentBlock()->GetRegularRow(0);
    ASSERT_NE(upper, nullptr);
    const int32_t x = 2000;
    CMeasure* measure = upper->MeasureAtX(upper->x + x, false, nullptr);
    ASSERT_NE(measure, nullptr);
    CSystem* system = measure->GetSystem();
    CSystemManager* m = Manager();
    ASSERT_EQ(m->GetStaffCount(), 2);

    // Rows are made again with every layout: each is looked up when it is used.
    auto upperRow = [&] { return editor->GetCurrentBlock()->GetRegularRow(0); };
    CheckOneStep("insert ossia above", [&] { editor->InsertOssia(PointOnRow(*upperRow(), x), false); });
    ASSERT_EQ(m->GetStaffCount(), 3);
    CStaff* ossia = m->GetStaff(0);
    EXPECT_EQ(ossia->GetOssiaKind(), CStaff::kOssiaTop);
    ASSERT_EQ(ossia->AttachedObjects().size(), 1u);
    EXPECT_EQ(ossia->AttachedObjects().front()->GetTag(), kTagOssiaData);
    for (int i = 0; i < ossia->GetMeasureCount(); ++i)
        EXPECT_EQ(ossia->GetMeasure(i)->IsShown(), ossia->GetMeasure(i)->GetSystem() == system) << i;

    // The ossia row is found by the point over it; removing its only ossia takes the staff too.
    auto ossiaRow = [&] { return editor->GetCurrentBlock()->FindRowOfStaff(ossia); };
    ASSERT_NE(ossiaRow(), nullptr);
    editor->HitTest(PointOnRow(*ossiaRow(), x), false, false);
    EXPECT_TRUE(editor->CanRemoveOssia());
    CheckOneStep("remove ossia", [&] { editor->RemoveOssia(PointOnRow(*ossiaRow(), x)); });
    EXPECT_EQ(m->GetStaffCount(), 2);

    // Outside every measure nothing is made.
    const int32_t steps = doc.history.GetUndoCount();
    editor->InsertOssia(PointOnRow(*upperRow(), -5000), true);
    EXPECT_EQ(doc.history.GetUndoCount(), steps);
}

TEST_F(StructureCommands, TheOnlyPartStaysAndAnotherGoesWithThePartBeforeItCurrent) {
    EXPECT_FALSE(editor->CanRemovePart());
    const int32_t steps = doc.history.GetUndoCount();
    editor->RemovePart();
    EXPECT_EQ(doc.history.GetUndoCount(), steps);
    EXPECT_EQ(doc.score->GetPartCount(), 1);

    doc.recorder.Begin(0);
    ASSERT_NE(doc.score->InsertPartWithUndo(doc.recorder, 1), nullptr);
    doc.recorder.End();
    editor->GoTo(CScoreEditor::kGoToPart, 1);
    ASSERT_EQ(editor->GetPartIndex(), 1);
    EXPECT_TRUE(editor->CanRemovePart());
    CheckOneStep("remove part", [&] { editor->RemovePart(); });
    EXPECT_EQ(doc.score->GetPartCount(), 1);
    EXPECT_EQ(editor->GetPartIndex(), 0);
    EXPECT_EQ(editor->GetCurrentPage(), doc.score->GetPart(0)->GetFirstPage());
}

TEST_F(StructureCommands, GoingToAPlaceMovesThePositionAndStopsAtTheEnds) {
    const int pages = editor->GetScorePageCount();
    ASSERT_GE(pages, 2);
    EXPECT_TRUE(editor->HasSeveralPages());
    CPart* part = doc.score->GetPart(0);
    const int systems = part->GetSystemManager()->GetSystemCount();

    editor->GoTo(CScoreEditor::kGoToSystem, systems - 1);
    EXPECT_EQ(editor->GetCurrentBlock(), part->FindBlockOfSystemIndex(systems - 1));
    EXPECT_EQ(editor->GetPageIndex(), pages - 1);
    EXPECT_FALSE(editor->CanGoNextSystem());
    const CSystemBlock* last = editor->GetCurrentBlock();
    editor->GoNextSystem();
    EXPECT_EQ(editor->GetCurrentBlock(), last) << "no next line at the score's end";

    editor->GoTo(CScoreEditor::kGoToPage, pages + 5);
    EXPECT_EQ(editor->GetPageIndex(), pages - 1) << "past the end: the last page";
    editor->GoPrevPage();
    EXPECT_EQ(editor->GetPageIndex(), pages - 2);
    EXPECT_EQ(editor->GetBlockIndex(), 0);
    // The previous line of a page's first line is the last line of the page before.
    editor->GoTo(CScoreEditor::kGoToPage, 1);
    editor->GoPrevSystem();
    EXPECT_EQ(editor->GetPageIndex(), 0);
    EXPECT_EQ(editor->GetBlockIndex(), static_cast<int>(doc.score->GetPage(0)->Blocks().size()) - 1);
    editor->GoTo(CScoreEditor::kGoToPart, 0);
    EXPECT_EQ(editor->GetPageIndex(), 0);
    EXPECT_FALSE(editor->CanGoPrevPage());
}

// Where the window goes for the current line: a tenth of its width left of the point and a sixth of the
// room the line leaves above it; no scroll when the line shows already.
TEST_F(StructureCommands, TheLineIsScrolledIntoViewAsTheRuleSays) {
    editor->GoTo(CScoreEditor::kGoToSystem, 0);
    const CSystemBlock* line = editor->GetCurrentBlock();
    CScoreDrawContext& dc = editor->DrawContext();
    dc.SelectStaff(line->GetFirstRow());
    const int32_t top = dc.GetCurrentStaffGeometry().topLine;
    dc.SelectStaff(line->GetLastRow());
    const CStaffGeometry g = dc.GetCurrentStaffGeometry();
    const int32_t bottom = g.topLine + 2 * (g.lines - 1) * g.lineSpacing;
    const int32_t left = dc.ToDevice(line->GetFirstRow()->x);
    const int32_t height = bottom - top;
    ASSERT_GT(height, 0);

    // The window far below and right of the line.
    view.client = {left + 5000, bottom + 5000, left + 5000 + 1000, bottom + 5000 + 3 * height};
    view.scrolled.clear();
    const platform::Point target = editor->ScrollBlockIntoView(400);
    const int32_t pointX = left + dc.ToDevice(400);
    EXPECT_EQ(target.x, pointX - 1000 / 10);
    EXPECT_EQ(target.y, top - (3 * height - height) / 6);
    ASSERT_EQ(view.scrolled.size(), 1u);
    EXPECT_EQ(view.client.left, target.x);
    EXPECT_EQ(view.client.top, target.y);

    // Now it shows: nothing moves.
    view.scrolled.clear();
    editor->ScrollBlockIntoView(400);
    EXPECT_TRUE(view.scrolled.empty());

    // A window lower than the line: its top goes to the line's top.
    view.client = {pointX - 10, bottom + 100, pointX + 990, bottom + 100 + height / 2};
    editor->ScrollBlockIntoView(400);
    EXPECT_EQ(view.client.top, top);
    EXPECT_EQ(view.client.left, pointX - 10) << "the point showed: no horizontal move";
}

} // namespace
