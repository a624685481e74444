// The rulers' marks of the current line: where they stand, and what dragging one does to the layout, as
// one undo step.
#include "editing/PaletteSet.h"
#include "render/ScoreRuler.h"
#include "score/BlockStaffRow.h"
#include "score/PageLayout.h"
#include "score/SystemBlock.h"
#include "tests/editing/PianoEditor.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

int MarkAt(const CScoreRuler& ruler, int id) {
    for (const CScoreRuler::Mark& m : ruler.Marks())
        if (m.id == id)
            return m.position;
    return -1;
}

// What the marks measure on the current line: both indents and the distance between the first two rows.
struct LineNumbers {
    int32_t left = 0;
    int32_t right = 0;
    int32_t rowDistance = 0;
};

LineNumbers Measure(CScoreEditor& editor) {
    editor.EnsureSynced();
    const CSystemBlock* block = editor.GetCurrentBlock();
    const auto& rows = block->Rows();
    return {block->GetLeftIndent(), block->GetRightIndent(),
            block->GetRowTop(rows[1].get()) - block->GetRowTop(rows[0].get())};
}

TEST(RulerMarkTest, DraggedMarksMoveTheIndentsAndTheStaffGapAsOneStep) {
    const struct {
        const char* name;
        int id;
        int drag;
        LineNumbers change;
    } cases[] = {
        {"left indent in", 256, 500, {500, 0, 0}},
        {"right indent in", 512, -400, {0, 400, 0}},
        {"right indent out", 512, 100, {0, -100, 0}},
        {"gap above the second staff", 1281, 100, {0, 0, 100}},
    };
    CPaletteSet palette;
    for (const auto& c : cases) {
        treefix::TreeDocument doc;
        bvtest::NoPrefsView view;
        std::unique_ptr<CScoreEditor> editor;
        ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette));
        CScoreRuler vertical(CScoreRuler::kVertical), horizontal(CScoreRuler::kHorizontal);
        editor->FillRulerMarks(vertical, horizontal);
        const int at = MarkAt(c.id < 1024 ? horizontal : vertical, c.id);
        ASSERT_GE(at, 0) << c.name;
        const LineNumbers old = Measure(*editor);
        const int32_t steps = doc.history.GetUndoCount();
        editor->ApplyRulerMark(c.id, at + c.drag);
        const LineNumbers now = Measure(*editor);
        EXPECT_EQ(now.left - old.left, c.change.left) << c.name;
        EXPECT_EQ(now.right - old.right, c.change.right) << c.name;
        EXPECT_EQ(now.rowDistance - old.rowDistance, c.change.rowDistance) << c.name;
        EXPECT_EQ(doc.history.GetUndoCount(), steps + 1) << c.name;
        // The mark stands where it was dropped.
        editor->FillRulerMarks(vertical, horizontal);
        EXPECT_EQ(MarkAt(c.id < 1024 ? horizontal : vertical, c.id), at + c.drag) << c.name;
        doc.history.Undo();
        // The document lays the part out again after an undo; here the editor does.
        editor->Relayout();
        const LineNumbers undone = Measure(*editor);
        EXPECT_EQ(undone.left, old.left) << c.name;
        EXPECT_EQ(undone.right, old.right) << c.name;
        EXPECT_EQ(undone.rowDistance, old.rowDistance) << c.name;
    }
}

// The line-spacing mark sits on the row's bottom line: dragged, the row's staff space becomes a quarter of
// the body's new height, never below 2; the third-offset mark moves the line's third offset. Each is one
// undo step.
TEST(RulerMarkTest, LineSpacingAndThirdOffsetMarks) {
    const struct {
        const char* name;
        int id;
        int drag; // from the mark; INT_MIN: to the row's top
        int32_t space;
        int32_t thirdOffset;
    } cases[] = {
        {"line spacing wider", 1536, 40, 10, 0},
        {"line spacing to nothing", 1536, INT_MIN, 0, 0},
        {"third offset", 768, 300, 0, 300},
    };
    CPaletteSet palette;
    for (const auto& c : cases) {
        treefix::TreeDocument doc;
        bvtest::NoPrefsView view;
        std::unique_ptr<CScoreEditor> editor;
        ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette));
        CScoreRuler vertical(CScoreRuler::kVertical), horizontal(CScoreRuler::kHorizontal);
        editor->FillRulerMarks(vertical, horizontal);
        const CSystemBlock* block = editor->GetCurrentBlock();
        const CBlockStaffRow* row = block->Rows()[0].get();
        const int at = MarkAt(c.id < 1024 ? horizontal : vertical, c.id);
        ASSERT_GE(at, 0) << c.name;
        const int32_t space = row->GetStaffSpace();
        const int32_t offset = block->GetParam3();
        if (c.id == 1536) {
            EXPECT_EQ(at, block->GetRowTop(row) + row->GetStaffBodyHeight()) << c.name;
        }
        const int32_t steps = doc.history.GetUndoCount();
        editor->ApplyRulerMark(c.id, c.drag == INT_MIN ? block->GetRowTop(row) : at + c.drag);
        block = editor->GetCurrentBlock();
        row = block->Rows()[0].get();
        if (c.drag == INT_MIN) {
            EXPECT_EQ(row->GetStaffSpace(), 2) << c.name;
        } else {
            EXPECT_EQ(row->GetStaffSpace() - space, c.space) << c.name;
        }
        EXPECT_EQ(block->GetParam3() - offset, c.thirdOffset) << c.name;
        EXPECT_EQ(doc.history.GetUndoCount(), steps + 1) << c.name;
    }
}

} // namespace
