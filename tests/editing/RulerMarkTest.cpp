// The rulers' marks of the current line: where they stand, and what dragging one does to the layout, as
// one undo step.
#include "editing/PaletteSet.h"
#include "render/ScoreRuler.h"
#include "score/BlockStaffRow.h"
#include "score/PageLayout.h"
#include "score/SystemBlock.h"
#include "tests/editing/PianoEditor.h"

#include <gtest/gtest.h>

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

} // namespace
