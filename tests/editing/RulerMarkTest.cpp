// The rulers' marks of the current line: where they stand, and what dragging one does to the layout, as
// one undo step.
#include "editing/PaletteSet.h"
#include "render/ScoreRuler.h"
#include "score/BlockStaffRow.h"
#include "score/PageFormat.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemBlock.h"
#include "tests/editing/PianoEditor.h"
#include "undo/OperationHistory.h"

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

// The line's top and the title and composer areas: the line-top mark stands on the line's first row area
// and moves it down by the space above the line (never below nothing); the title and composer marks stand
// below their areas and move the header's texts. Each drag is one step whose undo gives the bytes back.
TEST(RulerMarkTest, LineTopTitleAndComposerMarks) {
    const struct {
        const char* name;
        int id;
        int drag; // from the mark
        int32_t lineTop;
        int32_t titleOffset;
        int32_t composerOffset;
    } cases[] = {
        {"line top down", 1024, 300, 300, 0, 0}, {"line top above its origin", 1024, -100000, 0, 0, 0},
        {"title lower", 2560, 250, 0, 250, 0},   {"title higher", 2560, -120, 0, -120, 0},
        {"composer lower", 2816, 90, 0, 0, 90},
    };
    CPaletteSet palette;
    for (const auto& c : cases) {
        treefix::TreeDocument doc;
        bvtest::NoPrefsView view;
        std::unique_ptr<CScoreEditor> editor;
        ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette));
        CPart* part = doc.score->GetPart(0);
        part->SetParamValue(CPart::kParamShowTitle, 1);
        part->SetParamValue(CPart::kParamShowComposer, 1);
        doc.score->Repaginate(nullptr);
        editor->SyncWithScore();
        const auto before = doc.Save();
        CScoreRuler vertical(CScoreRuler::kVertical), horizontal(CScoreRuler::kHorizontal);
        editor->FillRulerMarks(vertical, horizontal);
        const CSystemBlock* block = editor->GetCurrentBlock();
        const CPageLayout* page = block->GetPage();
        const int32_t top = page->GetFormat().topMargin;
        const int at = MarkAt(vertical, c.id);
        ASSERT_GE(at, 0) << c.name;
        // Where each mark stands.
        const int32_t expected =
            c.id == 1024   ? block->GetRowTopOnPage()
            : c.id == 2560 ? top + CPageLayout::kTitleSpace + part->GetParam(CPart::kParamTitleOffset)
                           : top + CPageLayout::kTitleSpace + CPageLayout::kComposerSpace +
                                 part->GetParam(CPart::kParamComposerOffset);
        EXPECT_EQ(at, expected) << c.name;
        const int32_t lineTop = block->GetRowTopOnPage() - page->GetBlockTop(block);
        const int32_t title = part->GetParam(CPart::kParamTitleOffset);
        const int32_t composer = part->GetParam(CPart::kParamComposerOffset);
        const int32_t steps = doc.history.GetUndoCount();
        editor->ApplyRulerMark(c.id, at + c.drag);
        block = editor->GetCurrentBlock();
        page = block->GetPage();
        EXPECT_EQ(block->GetRowTopOnPage() - page->GetBlockTop(block) - lineTop,
                  c.drag < -10000 ? -lineTop : c.lineTop)
            << c.name;
        EXPECT_EQ(part->GetParam(CPart::kParamTitleOffset) - title, c.titleOffset) << c.name;
        EXPECT_EQ(part->GetParam(CPart::kParamComposerOffset) - composer, c.composerOffset) << c.name;
        EXPECT_EQ(doc.history.GetUndoCount(), steps + 1) << c.name;
        ASSERT_TRUE(doc.history.Undo()) << c.name;
        doc.score->Repaginate(nullptr);
        editor->SyncWithScore();
        EXPECT_EQ(doc.Save(), before) << c.name;
    }
}

// No mark for the title or the composer on a page without their areas.
TEST(RulerMarkTest, NoTitleMarksWithoutTheirAreas) {
    CPaletteSet palette;
    treefix::TreeDocument doc;
    bvtest::NoPrefsView view;
    std::unique_ptr<CScoreEditor> editor;
    ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette));
    CPart* part = doc.score->GetPart(0);
    part->SetParamValue(CPart::kParamShowTitle, 0);
    part->SetParamValue(CPart::kParamShowComposer, 0);
    doc.score->Repaginate(nullptr);
    editor->SyncWithScore();
    CScoreRuler vertical(CScoreRuler::kVertical), horizontal(CScoreRuler::kHorizontal);
    editor->FillRulerMarks(vertical, horizontal);
    EXPECT_EQ(MarkAt(vertical, 2560), -1);
    EXPECT_EQ(MarkAt(vertical, 2816), -1);
    EXPECT_GE(MarkAt(vertical, 1024), 0);
}

// A view showing the full-page preview, or not.
struct PreviewView : bvtest::NoPrefsView {
    bool IsPreviewShown() const override { return preview; }
    bool preview = true;
};

// The part's pages as two recognised pages centred on the paper, laid out again.
void CentreRecognisedPages(treefix::TreeDocument& doc, CScoreEditor& editor) {
    CPageFormatList& formats = doc.score->GetPart(0)->PageFormats();
    CPageFormat page;
    for (int k = 0; k < 2; ++k)
        formats.AddRecognizedPage(page);
    formats.SetMode(CPageFormatList::kCenterOnPage);
    doc.score->Repaginate(nullptr);
    editor.SyncWithScore();
}

// Over the full-page preview of recognised pages centred on the paper the rulers offer the current page's
// top margin and the top of its bottom margin, and nothing of its lines. A drag moves that margin of that
// page alone, as one step "Change position" whose undo gives the bytes back.
TEST(RulerMarkTest, PreviewMarginMarksMoveThePageMarginsAsOneStep) {
    const struct {
        const char* name;
        int id;
        int drag; // from the mark
        int32_t top;
        int32_t bottom;
    } cases[] = {
        {"top margin lower", 2048, 600, 600, 0},
        {"top margin higher", 2048, -300, -300, 0},
        {"bottom margin higher", 2304, -500, 0, 500},
        {"bottom margin lower", 2304, 200, 0, -200},
    };
    CPaletteSet palette;
    for (const auto& c : cases) {
        treefix::TreeDocument doc;
        PreviewView view;
        std::unique_ptr<CScoreEditor> editor;
        ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette));
        CentreRecognisedPages(doc, *editor);
        ASSERT_GE(doc.score->GetPageCount(), 2) << c.name;
        const auto before = doc.Save();
        const CPageFormat first = doc.score->GetPage(0)->GetFormat();
        const CPageFormat second = doc.score->GetPage(1)->GetFormat();
        CScoreRuler vertical(CScoreRuler::kVertical), horizontal(CScoreRuler::kHorizontal);
        editor->FillRulerMarks(vertical, horizontal);
        EXPECT_EQ(vertical.Marks().size(), 2u) << c.name;
        EXPECT_TRUE(horizontal.Marks().empty()) << c.name;
        EXPECT_EQ(MarkAt(vertical, 2048), first.topMargin) << c.name;
        EXPECT_EQ(MarkAt(vertical, 2304), first.height - first.bottomMargin) << c.name;
        const int at = MarkAt(vertical, c.id);
        const int32_t steps = doc.history.GetUndoCount();
        editor->ApplyRulerMark(c.id, at + c.drag);
        const CPageFormat moved = doc.score->GetPage(0)->GetFormat();
        EXPECT_EQ(moved.topMargin - first.topMargin, c.top) << c.name;
        EXPECT_EQ(moved.bottomMargin - first.bottomMargin, c.bottom) << c.name;
        EXPECT_TRUE(doc.score->GetPage(1)->GetFormat().Equals(second)) << c.name << ": only the page dragged";
        EXPECT_EQ(doc.history.GetUndoCount(), steps + 1) << c.name;
        EXPECT_EQ(doc.history.GetCurrent()->captionId, 44134) << c.name;
        editor->FillRulerMarks(vertical, horizontal);
        EXPECT_EQ(MarkAt(vertical, c.id), at + c.drag) << c.name << ": the mark stands where it was dropped";
        ASSERT_TRUE(doc.history.Undo()) << c.name;
        doc.score->Repaginate(nullptr);
        editor->SyncWithScore();
        EXPECT_EQ(doc.Save(), before) << c.name;
    }
}

// The margin marks need the preview, and pages of their own: outside the preview the line's marks stand
// instead; pages laid out from the templates offer none.
TEST(RulerMarkTest, NoMarginMarksOutsideThePreviewOrOnTemplatePages) {
    CPaletteSet palette;
    treefix::TreeDocument doc;
    PreviewView view;
    std::unique_ptr<CScoreEditor> editor;
    ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette));
    CScoreRuler vertical(CScoreRuler::kVertical), horizontal(CScoreRuler::kHorizontal);
    ASSERT_NE(doc.score->GetPart(0)->PageFormats().GetMode(), CPageFormatList::kCenterOnPage);
    editor->FillRulerMarks(vertical, horizontal);
    EXPECT_TRUE(vertical.Marks().empty());
    EXPECT_TRUE(horizontal.Marks().empty());
    CentreRecognisedPages(doc, *editor);
    view.preview = false;
    editor->FillRulerMarks(vertical, horizontal);
    EXPECT_EQ(MarkAt(vertical, 2048), -1);
    EXPECT_EQ(MarkAt(vertical, 2304), -1);
    EXPECT_GE(MarkAt(vertical, 1024), 0);
}

} // namespace
