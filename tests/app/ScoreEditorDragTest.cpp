// Deleting and dragging in the running program (offscreen) with the mouse on the real score view: a chord
// taken apart head by head in delete mode and given back whole by undo, and a note dragged by its handle.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "editing/MeasureClipboard.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "editing/ScoreSelection.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "render/ScoreRuler.h"
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "tests/app/ScoreWindowFixture.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"
#include "undo/Operation.h"
#include "undo/OperationHistory.h"
#include "undo/OperationRecorder.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace {

using app::CBrevisto4Doc;
using app::CBrevisto4View;

// Staff positions of the own staff: the middle line (B4 in the treble clef), the line below the top (D5),
// and the top line (F5).
constexpr int32_t kMiddleLine = 0x88004;
// Staff positions count diatonic steps in their low digits, so neighbouring lines are two apart
// and the space between them is the odd value. Adding or subtracting a small number from these
// constants moves that many steps up or down.
constexpr int32_t kFourthLine = 0x88006;
constexpr int32_t kTopLine = 0x88008;
// Caption ids that the tests compare with the newest entry of the undo history, to prove which
// kind of step an action recorded and not only that the count grew.
constexpr int32_t kStepDeleteNotehead = 44008;
constexpr int32_t kStepEditShape = 44090;
constexpr int32_t kStepDeleteArticulation = 44042;
constexpr int32_t kStepDeleteSelection = 44043;
constexpr int32_t kStepChangePosition = 44134;

// Shared ground for the tests below. OpenTreble fills doc_, and SavedBytes and History dereference
// it, so a test has to open its score before it uses either. The static helpers work from the view
// or the measure they are given and keep nothing between calls.
class ScoreEditorDragTest : public bvtest::ScoreWindowTest {
protected:
    // Gives null when the document has no view, so callers assert on the result before they go on.
    // doc_ is replaced on each call.
    CBrevisto4View* OpenTreble(int numerator = 4, int denominator = 4, int systems = 4) {
        doc_ = Open(WriteTrebleScore(numerator, denominator, systems));
        CBrevisto4View* view = ViewOf(doc_);
        if (view)
            view->setFocus();
        return view;
    }
    // Writes the document into the temporary folder and reads the file back as raw bytes. A failed
    // write gives an empty string, so a caller that compares two results must first check that one
    // of them is not empty, or two failures would count as equal.
    std::string SavedBytes(const char* name) {
        const std::string path = tmp_.path().toStdString() + "/" + name;
        if (!doc_->WriteZAZFile(path))
            return {};
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    COperationHistory* History() const { return doc_->GetUndoRecorder()->GetHistory(); }

    // Takes the first measure of the first laid-out row; the row must hold at least one measure,
    // since front() on an empty list is undefined.
    static CMeasure* FirstMeasure(CBrevisto4View* view) { return FirstRow(view)->Measures().front(); }
    // Finds a stem only if the measure holds exactly one. No stem and two or more stems both give
    // null, so a non-null result also proves that nothing was added twice, while a null result
    // alone does not prove that the measure is empty; EventCount is there for that.
    static CStemChunk* OnlyStem(CMeasure* m) {
        CStemChunk* found = nullptr;
        int count = 0;
        // Looks through the voice slots of the vertical events and passes over other chunks in the
        // measure, such as tempo marks. The cast to CStemChunk leaves out rests and empty slots.
        for (const auto& c : m->Chunks())
            if (auto* e = dynamic_cast<CVerticalEventChunk*>(c.get()))
                for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                    if (auto* s = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(slot))) {
                        found = s;
                        ++count;
                    }
        return count == 1 ? found : nullptr;
    }
    // Counts the vertical events whatever their voices hold, so an event left behind without its
    // stem would still show up here.
    static int EventCount(CMeasure* m) {
        int count = 0;
        for (const auto& c : m->Chunks())
            count += dynamic_cast<CVerticalEventChunk*>(c.get()) != nullptr;
        return count;
    }
    // A quarter note on the middle line halfway along the first measure.
    static CStemChunk* ClickQuarter(CBrevisto4View* view) {
        CBlockStaffRow* row = FirstRow(view);
        // The first measure ends where the second one starts, or at the row's right end if it is
        // the only measure in the row.
        const int32_t width =
            row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth();
        Click(view, ClientPoint(view, row, width / 2, kMiddleLine));
        // Null if the click inserted nothing, and also if the measure already held a stem before
        // it. The helper therefore suits a measure without notes.
        return OnlyStem(FirstMeasure(view));
    }

    // A left-button rubber band in select mode around the note's head (to the last note's), from above the
    // staff to below the head. With `checkDrag`, the band must be seen while it is dragged.
    static bool SelectByBand(CBrevisto4View* view, CStemChunk* stem, bool checkDrag = false,
                             CStemChunk* last = nullptr) {
        CScoreEditor* editor = view->GetEditor();
        // The sync comes before the hit rects are looked up, because the caller has usually just
        // changed the score with a click.
        editor->EnsureSynced();
        CHitRect* r = stem->GetNoteHeadAt(0)->FindHitRect(nullptr);
        CHitRect* end = (last ? last : stem)->GetNoteHeadAt(0)->FindHitRect(nullptr);
        // Without a rectangle for both heads there is no band to draw, so the helper gives up
        // before it touches the palette or the mouse.
        if (!r || !end)
            return false;
        CBlockStaffRow* row = FirstRow(view);
        // The band starts three steps above the top line (0x88008 + 3 = 0x8800B) and ends four
        // steps below the middle line (0x88004 - 4 = 0x88000, the bottom line). With 200 units to
        // spare at either side it encloses the heads on the middle line completely.
        const QPoint from = ClientPoint(view, row, r->left - 200, kTopLine + 3);
        const QPoint to = ClientPoint(view, row, end->right + 200, kMiddleLine - 4);
        CPaletteSet::Get().UncheckTools(true);
        // The click that made the note left an insert tool chosen. It is unchecked and the mode
        // switched before the press, so that the press starts a band and not another note.
        CPaletteSet::Get().SetEditMode(editmode::kToolMask, editmode::kSelect);
        QTest::mouseMove(view, from);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        if (checkDrag && editor->GetDragState() != CScoreEditor::kDragSelectLeft)
            return false;
        // Two moves, to the midpoint and then to the end, so the band grows during the drag
        // instead of jumping from press to release.
        QTest::mouseMove(view, QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
        QTest::mouseMove(view, to);
        // The band has to be looked at before the release, as it is gone once the button is up.
        if (checkDrag && editor->GetRubberBand() == nullptr)
            return false;
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
        QCoreApplication::processEvents();
        return true;
    }

    CBrevisto4Doc* doc_ = nullptr;
};

// Builds a three-note chord, saves the document as a baseline, removes the heads one click at a
// time and then undoes those clicks. Comparing the saved files checks more than the head count:
// ids, order and stored attributes of whatever the file holds must return as well.
TEST_F(ScoreEditorDragTest, AChordDeletedHeadByHeadComesBackByteForByteThroughUndo) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CStemChunk* stem = ClickQuarter(view);
    ASSERT_NE(stem, nullptr);
    // Two more heads on the stem make a three-note chord.
    for (int32_t position : {kTopLine, kFourthLine}) {
        // Each added head can change the stem's rectangle, so it is synced and looked up again for
        // every click. Clicking at the rectangle's horizontal centre makes the new head join this
        // stem instead of starting another event.
        view->GetEditor()->EnsureSynced();
        CHitRect* r = stem->FindHitRect(nullptr);
        ASSERT_NE(r, nullptr);
        Click(view, ClientPoint(view, FirstRow(view), (r->left + r->right) / 2, position));
    }
    // OnlyStem is asked again because a non-null answer shows that the extra clicks gave no second
    // stem; the head count then shows that they gave two more heads.
    stem = OnlyStem(FirstMeasure(view));
    ASSERT_NE(stem, nullptr);
    ASSERT_EQ(stem->GetNoteHeadCount(), 3);
    const std::string before = SavedBytes("chord.zaz");
    ASSERT_FALSE(before.empty());
    // Taken after the chord is complete, so the steps that inserted it lie below this mark and the
    // undo loop at the end must not reach them.
    const int32_t steps = History()->GetUndoCount();

    // Delete mode with the cluster tool: each click takes one head.
    CPaletteSet& palette = CPaletteSet::Get();
    palette.SelectTool(tool::kCluster);
    palette.SetEditMode(editmode::kToolMask, editmode::kDelete);
    // Switching the mode after choosing the tool must leave the tool checked, since the clicks
    // below depend on both being set together.
    ASSERT_TRUE(palette.IsToolCheckedEnabled(tool::kCluster));
    // The variable is the number of heads before the click: 3, 2, 1. The history must therefore
    // grow to steps + 1, steps + 2 and steps + 3, which is steps + 4 - left.
    for (int left = 3; left > 0; --left) {
        view->GetEditor()->EnsureSynced();
        stem = OnlyStem(FirstMeasure(view));
        ASSERT_NE(stem, nullptr);
        ASSERT_EQ(stem->GetNoteHeadCount(), left);
        CNoteChunk* head = stem->GetNoteHeadAt(0);
        CHitRect* r = head->FindHitRect(nullptr);
        ASSERT_NE(r, nullptr);
        // The rectangle's top and bottom are in finer units than a staff position. Dividing their
        // mean by height::kUnit gives the whole step that ClientPoint expects, so the click lands
        // on this head whichever of the three it is.
        const int32_t position = (r->top + r->bottom) / 2 / height::kUnit;
        Click(view, ClientPoint(view, FirstRow(view), (r->left + r->right) / 2, position));
        ASSERT_EQ(History()->GetUndoCount(), steps + 4 - left) << "one step per head";
        EXPECT_EQ(History()->GetCurrent()->captionId, kStepDeleteNotehead);
    }
    // The last head took its stem and its event along, in the same step.
    EXPECT_EQ(OnlyStem(FirstMeasure(view)), nullptr);
    EXPECT_EQ(EventCount(FirstMeasure(view)), 0);

    // Three undos for three deletions. The chord's own insertion steps stay in the history, which
    // is why the count must return to the mark and not to zero.
    for (int i = 0; i < 3; ++i)
        frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    QCoreApplication::processEvents();
    EXPECT_EQ(History()->GetUndoCount(), steps);
    EXPECT_EQ(SavedBytes("undone.zaz"), before);
}

// Follows one drag from press to release and checks that the moves in between leave no steps of
// their own. The same head pointer is read after the drag and after the undo, so the edit has to
// change the chunk in place.
TEST_F(ScoreEditorDragTest, ANoteDraggedUpTwoStepsByItsHandleIsOneUndoStep) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CStemChunk* stem = ClickQuarter(view);
    ASSERT_NE(stem, nullptr);
    CNoteChunk* head = stem->GetNoteHeadAt(0);
    // Both sides go through height::Step, so the comparison concerns the diatonic step alone and
    // not whatever else the height word carries.
    ASSERT_EQ(height::Step(head->GetHeight()), height::Step(kMiddleLine));
    const int32_t steps = History()->GetUndoCount();

    QPoint from;
    QPoint to;
    // The fixture presses the button on the head's handle, leaves it down and fills in the start
    // point and the point that belongs to the target line. The release further down belongs to
    // this press.
    CScoreEditor* editor = PressOnHeadHandle(view, head, kFourthLine, &from, &to);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->GetDragState(), CScoreEditor::kDragNudge);
    // Many moves on the way, one step at the end.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(view, QPoint(from.x(), from.y() + (to.y() - from.y()) * i / 4));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();

    EXPECT_EQ(editor->GetDragState(), CScoreEditor::kDragNone);
    EXPECT_EQ(height::Step(head->GetHeight()), height::Step(kFourthLine)) << "two diatonic steps up";
    // One step for four moves: the count is compared with the value from before the press.
    ASSERT_EQ(History()->GetUndoCount(), steps + 1);
    EXPECT_EQ(History()->GetCurrent()->captionId, kStepEditShape);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    EXPECT_EQ(height::Step(head->GetHeight()), height::Step(kMiddleLine));
}

// Selects one note with the left button, then moves it and deletes it through the editor's own
// calls. The two edits are counted from the same mark, so the history must stand at steps + 1
// after the move and steps + 2 after the deletion.
TEST_F(ScoreEditorDragTest, ARubberBandSelectsTheNoteWhichMovesAndIsDeletedInOneStepEach) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CStemChunk* stem = ClickQuarter(view);
    ASSERT_NE(stem, nullptr);
    CScoreEditor* editor = view->GetEditor();
    ASSERT_TRUE(SelectByBand(view, stem, true));
    // The release ends the band but leaves its result behind as the editor's selection, which the
    // next lines examine.
    EXPECT_EQ(editor->GetRubberBand(), nullptr);
    ASSERT_NE(editor->GetSelection(), nullptr);
    EXPECT_EQ(editor->GetSelection()->word, 1u) << "a left-button selection";
    EXPECT_TRUE(stem->IsSelected());
    ASSERT_FALSE(editor->GetSelection()->Measures().empty());
    EXPECT_EQ(editor->GetSelection()->Measures().front(), FirstMeasure(view));

    // Ctrl+Down: the selected note a step lower, one step.
    const int32_t steps = History()->GetUndoCount();
    // The argument is a signed number of diatonic steps, negative for down: the note on step n
    // ends on n - 1.
    editor->MoveSelection(-1);
    ASSERT_EQ(History()->GetUndoCount(), steps + 1);
    EXPECT_EQ(History()->GetCurrent()->captionId, kStepEditShape);
    EXPECT_EQ(height::Step(stem->GetNoteHeadAt(0)->GetHeight()), height::Step(kMiddleLine) - 1);

    // Delete: the note and its event go in one step, and come back with undo.
    stem->Select();
    // The note was selected anew just above, so the deletion does not depend on what the move left
    // selected.
    editor->DeleteSelection();
    EXPECT_EQ(History()->GetUndoCount(), steps + 2);
    EXPECT_EQ(History()->GetCurrent()->captionId, kStepDeleteSelection);
    EXPECT_EQ(EventCount(FirstMeasure(view)), 0);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    // Looked up through the measure and not through the old pointer, because the deletion may have
    // ended that object's life. One undo suffices; the move before it stays in force.
    ASSERT_NE(OnlyStem(FirstMeasure(view)), nullptr);
}

// Copies two measures, pastes them twice and undoes only the second paste. Measures are held by
// pointer for the whole test, while rows are searched again for each click, because an edit can
// lay the score out anew.
TEST_F(ScoreEditorDragTest, TwoCopiedMeasuresArePastedTwoMeasuresLaterWithNewIdsAndEachPasteUndoesAlone) {
    CBrevisto4View* view = OpenTreble(4, 4, 6);
    ASSERT_NE(view, nullptr);
    CScoreEditor* editor = view->GetEditor();
    // The measures come from the part's system manager, in score order, and not from the page,
    // where several of them can share one row.
    CSystemManager* manager = editor->GetScore()->GetPart(0)->GetSystemManager();
    ASSERT_EQ(manager->GetSystemCount(), 6);
    std::vector<CMeasure*> measures;
    for (int i = 0; i < 6; ++i)
        measures.push_back(manager->GetSystem(i)->GetMeasure(0));
    // The laid-out row that shows a measure, and a click a quarter into that measure.
    const auto rowOf = [&](CMeasure* m) -> CBlockStaffRow* {
        // Walks pages, blocks and rows until a row lists this very measure; null means that the
        // layout does not show it.
        CScore* score = editor->GetScore();
        for (int p = 0; p < score->GetPageCount(); ++p)
            for (const auto& block : score->GetPage(p)->Blocks())
                for (const auto& row : block->Rows())
                    for (CMeasure* shown : row->Measures())
                        if (shown == m)
                            return row.get();
        return nullptr;
    };
    // The click goes at the given number of quarters of the measure's width: for a measure from
    // 4000 to 8000 and quarters = 2 that is 6000. A failing ASSERT inside the lambda leaves only
    // the lambda, not the test, so the checks after each call are still needed.
    const auto clickIn = [&](CMeasure* m, int quarters) {
        CBlockStaffRow* row = rowOf(m);
        ASSERT_NE(row, nullptr);
        const int32_t start = row->GetMeasureStart(m);
        const std::vector<CMeasure*>& shown = row->Measures();
        const auto it = std::find(shown.begin(), shown.end(), m);
        // The last measure in a row has no successor to mark its end, so the row's width stands in
        // for it.
        const int32_t end = it + 1 != shown.end() ? row->GetMeasureStart(*(it + 1)) : row->GetWidth();
        Click(view, ClientPoint(view, row, start + (end - start) * quarters / 4, kMiddleLine));
    };
    // A quarter on the middle line in the middle of the first and of the second measure.
    frame_->Commands().Execute(tool::kNoteQuarter);
    clickIn(measures[0], 2);
    clickIn(measures[1], 2);
    CStemChunk* firstNote = OnlyStem(measures[0]);
    CStemChunk* secondNote = OnlyStem(measures[1]);
    ASSERT_NE(firstNote, nullptr);
    ASSERT_NE(secondNote, nullptr);
    // SelectByBand measures both corners from the first row, so one band can reach the second note
    // only if its measure is laid out there too.
    ASSERT_EQ(rowOf(measures[1]), FirstRow(view));
    ASSERT_TRUE(SelectByBand(view, firstNote, false, secondNote));
    ASSERT_TRUE(firstNote->IsSelected());
    ASSERT_TRUE(secondNote->IsSelected());
    // The copy reads the selection made by the band, so both notes must be selected by now. The
    // clipboard is a shared object, reached through Get().
    editor->Copy();
    ASSERT_FALSE(CMeasureClipboard::Get().IsEmpty());

    // Paste-mode clicks in the third and then in the fifth measure: each paste is one step.
    CPaletteSet::Get().UncheckTools(true);
    CPaletteSet::Get().SetEditMode(editmode::kToolMask, editmode::kPaste);
    // Starts with the ids of the two originals. insert().second is false for a value already
    // present, so the checks below fail if a copy shares its id with an original or with another
    // copy.
    std::set<int32_t> ids{firstNote->GetId(), secondNote->GetId()};
    const int32_t steps = History()->GetUndoCount();
    clickIn(measures[2], 1);
    ASSERT_EQ(History()->GetUndoCount(), steps + 1);
    // The clicked measure takes the first copied measure and its neighbour takes the second, both
    // within a single step.
    for (size_t i : {2u, 3u}) {
        CStemChunk* copy = OnlyStem(measures[i]);
        ASSERT_NE(copy, nullptr) << i;
        EXPECT_TRUE(ids.insert(copy->GetId()).second) << i;
        EXPECT_EQ(copy->GetNoteHeadAt(0)->GetHeight(), firstNote->GetNoteHeadAt(0)->GetHeight());
    }
    clickIn(measures[4], 1);
    // The second paste uses the same clipboard content again, so pasting must not empty it.
    ASSERT_EQ(History()->GetUndoCount(), steps + 2);
    for (size_t i : {4u, 5u}) {
        CStemChunk* copy = OnlyStem(measures[i]);
        ASSERT_NE(copy, nullptr) << i;
        EXPECT_TRUE(ids.insert(copy->GetId()).second) << i;
    }
    // Undoing the second paste takes only its notes.
    CStemChunk* thirdBefore = OnlyStem(measures[2]);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    EXPECT_EQ(EventCount(measures[4]), 0);
    EXPECT_EQ(EventCount(measures[5]), 0);
    // Comparing pointers shows that the first paste's note is the same object as before, not one
    // that was removed and rebuilt by the undo.
    EXPECT_EQ(OnlyStem(measures[2]), thirdBefore);
    EXPECT_NE(OnlyStem(measures[3]), nullptr);
}

// A view that only records the timers the editor asks for.
class TimerView : public IScoreEditorView {
public:
    const IPropertiesOwner* GetDocumentPrefs() const override { return nullptr; }
    // Nothing is started here; the request is only noted, so the test can count requests without
    // waiting for a clock.
    void SetViewTimer(int id, int milliseconds) override { set.emplace_back(id, milliseconds); }
    void KillViewTimer(int id) override { killed.push_back(id); }
    std::vector<std::pair<int, int>> set;
    std::vector<int> killed;
};

// Runs a second editor on the same score with the recording view and calls its mouse handlers
// directly. The left-button band goes first and must ask for no refresh, so the two requests
// counted later can come only from the right-button moves.
TEST_F(ScoreEditorDragTest, OnlyTheRightButtonBandRefreshesTheViewsAfterEachMove) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    TimerView timers;
    CScoreEditor editor(doc_->GetScore(), doc_->GetUndoRecorder(), &timers);
    // Takes the zoom of the window's editor, so that this one converts between score units and
    // pixels at the same scale.
    editor.SetZoom(view->GetEditor()->GetZoom());
    ASSERT_TRUE(editor.SyncWithScore());
    CPaletteSet::Get().UncheckTools(true);
    CPaletteSet::Get().SetEditMode(editmode::kToolMask, editmode::kSelect);
    // The staff and its origin are loaded into the drawing context first, because the conversions
    // to device points below are relative to them.
    editor.DrawContext().SelectStaff(FirstRow(view));
    editor.DrawContext().LoadStaffOrigin();
    const platform::Point a{editor.DrawContext().DevX(100), editor.DrawContext().StaffPositionToY(kTopLine)};
    const platform::Point b{a.x + 80, a.y + 60};
    // Counts only requests with both the refresh timer's id and an interval of 50 ms. Other timers
    // the editor may ask for are ignored.
    const auto refreshes = [&] {
        return std::count_if(timers.set.begin(), timers.set.end(), [](const std::pair<int, int>& t) {
            return t == std::pair<int, int>{CScoreEditor::kTimerRefresh, 50};
        });
    };
    ASSERT_TRUE(editor.OnLButtonDown(a, mouseflag::kLeft));
    editor.OnMouseMove(b, mouseflag::kLeft);
    EXPECT_EQ(refreshes(), 0);
    editor.OnLButtonUp(b);
    ASSERT_TRUE(editor.OnRButtonDown(a, mouseflag::kRight));
    ASSERT_EQ(editor.GetDragState(), CScoreEditor::kDragSelectRight);
    editor.OnMouseMove(b, mouseflag::kRight);
    editor.OnMouseMove({b.x + 5, b.y}, mouseflag::kRight);
    // Two moves, two requests: the timer is asked for again on each move, not once per drag.
    EXPECT_EQ(refreshes(), 2);
    editor.OnRButtonUp(b);
    EXPECT_EQ(editor.GetDragState(), CScoreEditor::kDragNone);
    // The timer must have been cancelled at some point by the end of the drag, so no refresh stays
    // pending.
    EXPECT_NE(std::find(timers.killed.begin(), timers.killed.end(), CScoreEditor::kTimerRefresh),
              timers.killed.end());
    ASSERT_NE(editor.GetSelection(), nullptr);
    EXPECT_EQ(editor.GetSelection()->word, 2u) << "a right-button selection";
}

// Drives the auto-scroll by calling the view's timer handler itself, so the number of ticks is
// exact. The pointer rests outside the window meanwhile, and half its distance from the edge is
// the scroll per tick.
TEST_F(ScoreEditorDragTest, ABandDraggedPastTheWindowsEdgeScrollsByHalfTheOvershootUntilTheLimit) {
    CBrevisto4View* view = OpenTreble(4, 4, 12);
    ASSERT_NE(view, nullptr);
    CScoreEditor* editor = view->GetEditor();
    const auto scrollY = [view] { return view->GetScrollPosition().y; };
    QCoreApplication::processEvents();
    // A start with room to scroll both ways.
    view->ScrollTo(0, 100);
    ASSERT_EQ(scrollY(), 100);
    // The content rectangle moves with the scroll position. Taking that off and adding the ruler's
    // thickness turns its bottom edge into a coordinate of the widget, as the mouse calls need.
    const auto clientBottom = [view] {
        const platform::Rect r = view->GetContentClientRect();
        return r.bottom - view->GetScrollPosition().y + kRulers;
    };
    CPaletteSet::Get().UncheckTools(true);
    CPaletteSet::Get().SetEditMode(editmode::kToolMask, editmode::kSelect);
    const QPoint from(300, 300);
    QTest::mouseMove(view, from);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    ASSERT_EQ(editor->GetDragState(), CScoreEditor::kDragSelectLeft);

    // 40 pixels below the bottom edge: each tick scrolls down 20, and the band's corner goes with it.
    QTest::mouseMove(view, QPoint(from.x(), clientBottom() + 40));
    // The pointer does not move between ticks, so the overshoot stays 40 and each tick adds the
    // same 20.
    for (int tick = 0; tick < 3; ++tick) {
        const int before = scrollY();
        view->OnTimer(CScoreEditor::kTimerAutoScroll);
        EXPECT_EQ(scrollY(), before + 20) << tick;
    }
    // Ticks until one of them no longer changes the position. Starting from -1 lets the first pass
    // run, and the cap of 10000 stops a scroll that would never settle.
    int last = -1;
    for (int tick = 0; tick < 10000 && scrollY() != last; ++tick) {
        last = scrollY();
        view->OnTimer(CScoreEditor::kTimerAutoScroll);
    }
    const int end = scrollY();
    // The start at 100 plus three ticks of 20 makes 160, so a larger value shows that the loop
    // scrolled on before it met the limit.
    EXPECT_GT(end, 160);
    view->OnTimer(CScoreEditor::kTimerAutoScroll);
    EXPECT_EQ(scrollY(), end) << "no further than the last position";
    // A request far beyond the score must be held to the same last position that the ticks
    // reached.
    view->ScrollTo(0, 1 << 30);
    EXPECT_EQ(scrollY(), end) << "the last position";

    // Over the top ruler, 15 pixels above the page area: up by 7.
    QTest::mouseMove(view, QPoint(from.x(), kRulers - 15));
    const int before = scrollY();
    // Half of 15 in whole pixels is 7, and the sign is reversed because the pointer is now above
    // the page area.
    view->OnTimer(CScoreEditor::kTimerAutoScroll);
    EXPECT_EQ(scrollY(), before - 7);

    // Button up ends the drag and its timer: the view stays where it is.
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(from.x(), kRulers - 15));
    // Read after the release and again after the waiting events have run; a timer still active
    // could move the view in between.
    const int after = scrollY();
    QCoreApplication::processEvents();
    EXPECT_EQ(scrollY(), after);
    EXPECT_EQ(editor->GetDragState(), CScoreEditor::kDragNone);
}

// Feeds heights straight to the insertion used for a controller and reads the tempo from the mark
// it makes. The rule is 30 plus the offset from 0x7FF900 divided by 33, rounded down: offset 32
// gives 30, offset 33 gives 31, and 0x800F00 lies 5632 above, which gives 30 + 170 = 200.
TEST_F(ScoreEditorDragTest, TheTempoControllerHeightGivesTempiFromThirtyInStepsOfThirtyThree) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    CScoreEditor* editor = view->GetEditor();
    ASSERT_TRUE(editor->SyncWithScore());
    CBlockStaffRow* row = FirstRow(view);
    // The middle of the first measure, with the row's own x added, since this call takes no row to
    // measure from.
    const int32_t x =
        row->x +
        (row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth()) / 2;
    struct Case {
        int32_t height;
        int bpm; // 0: no mark
    };
    // The mode bits of the word do not count.
    const Case cases[] = {{0x7FF900, 30}, {0x7FF900 + 32, 30}, {0x7FF900 + 33, 31},       {0x800F00, 200},
                          {0x7FF8FF, 0},  {0x800F01, 0},       {0x7FF900 | 0x8000000, 30}};
    COperationRecorder* recorder = doc_->GetUndoRecorder();
    for (const Case& c : cases) {
        // Collected afresh on each call. Marks from earlier cases stay in the measure, so the
        // checks compare counts from before and after and never expect an absolute number.
        const auto marks = [&] {
            std::vector<CTempoMarkChunk*> found;
            for (const auto& chunk : FirstMeasure(view)->Chunks())
                if (auto* mark = dynamic_cast<CTempoMarkChunk*>(chunk.get()))
                    found.push_back(mark);
            return found;
        };
        const size_t before = marks().size();
        // The insertion runs inside an open undo step, as it records its change but is not asked
        // to open a step here.
        recorder->Begin(63503);
        editor->InsertTempoMarkFromController(x, c.height);
        recorder->End();
        const std::vector<CTempoMarkChunk*> after = marks();
        if (c.bpm == 0) {
            EXPECT_EQ(after.size(), before) << std::hex << c.height;
            continue;
        }
        ASSERT_EQ(after.size(), before + 1) << std::hex << c.height;
        // All the marks are put at the same x, so position cannot tell them apart. The newest is
        // taken as the one with the highest id.
        CTempoMarkChunk* mark = nullptr;
        for (CTempoMarkChunk* m : after)
            if (!mark || m->GetId() > mark->GetId())
                mark = m;
        EXPECT_EQ(mark->GetBpm(), c.bpm) << std::hex << c.height;
        EXPECT_EQ(mark->GetNoteValue(), 4);
        EXPECT_FALSE(mark->IsVisible()) << "a controller's mark is hidden";
        // The layout is brought up to date before the next case inserts into the same measure.
        editor->EnsureSynced();
    }
}

// Puts a rest in the score, gives it a fermata and clicks on that mark in delete mode. The step's
// caption, the fermata's value and the event count together show that the mark went and the rest
// did not.
TEST_F(ScoreEditorDragTest, WithoutAToolAClickOnARestsFermataDeletesOnlyTheFermata) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kRestWhole + 2);
    CBlockStaffRow* row = FirstRow(view);
    Click(view, ClientPoint(view, row, row->GetStaffSpace() * 8, kMiddleLine));
    CRestChunk* rest = nullptr;
    // Keeps the first rest found in voice slot 0; later events do not replace it.
    for (const auto& c : FirstMeasure(view)->Chunks())
        if (auto* e = dynamic_cast<CVerticalEventChunk*>(c.get()))
            rest = rest ? rest : dynamic_cast<CRestChunk*>(e->GetVoiceChunk(0));
    ASSERT_NE(rest, nullptr);
    CScoreEditor* editor = view->GetEditor();
    doc_->GetUndoRecorder()->Begin(44162);
    // The change is recorded into the step opened just before it. It is also finished before the
    // step count is taken, so only the deletion is counted later.
    rest->SetFermataWithUndo(doc_->GetUndoRecorder(), -1);
    doc_->GetUndoRecorder()->End();
    // The score is laid out again and the editor synced, so that the fermata has a hit rectangle
    // of its own to click on.
    doc_->GetScore()->Repaginate(nullptr);
    editor->SyncWithScore();
    CHitRect* mark = nullptr;
    // A rest can own several rectangles, some no longer in use. A live one with either bit of
    // 0x600 set is taken as the fermata's, which keeps the click off the rest itself.
    for (int32_t index : rest->HitRectIndexes())
        if (CHitRect* r = doc_->GetScore()->HitRects().Find(index); r && r->IsInUse() && (r->flags & 0x600))
            mark = r;
    ASSERT_NE(mark, nullptr);
    CScoreDrawContext& dc = editor->DrawContext();
    dc.SelectStaff(FirstRow(view));
    dc.LoadStaffOrigin();
    // The Fine conversion takes the rectangle's own vertical units. Dividing down to whole steps,
    // as for a note head, could miss a small mark.
    const QPoint at = Client(view, dc.DevX((mark->left + mark->right) / 2),
                             dc.StaffPositionToYFine((mark->top + mark->bottom) / 2));
    // Delete mode here has no tool checked, unlike the chord test, where the cluster tool
    // restricts each click to one head.
    CPaletteSet::Get().UncheckTools(true);
    CPaletteSet::Get().SetEditMode(editmode::kToolMask, editmode::kDelete);
    const int32_t steps = History()->GetUndoCount();
    Click(view, at);
    ASSERT_EQ(History()->GetUndoCount(), steps + 1);
    EXPECT_EQ(History()->GetCurrent()->captionId, kStepDeleteArticulation);
    EXPECT_EQ(rest->GetFermata(), 0);
    EXPECT_EQ(EventCount(FirstMeasure(view)), 1) << "the rest stays";
}

// A view that chooses a tool when its command arrives, as the score view does, and records the commands.
class ToolView : public IScoreEditorView {
public:
    const IPropertiesOwner* GetDocumentPrefs() const override { return nullptr; }
    // Takes effect before it returns, so the editor that sent the command finds the new tool
    // already chosen when it continues.
    void SendCommand(unsigned id) override {
        sent.push_back(id);
        CPaletteSet& palette = CPaletteSet::Get();
        palette.SetEditMode(editmode::kToolMask, editmode::kInsert);
        palette.SelectTool(static_cast<int>(id));
    }
    void PostCommand(unsigned id) override { posted.push_back(id); }
    std::vector<unsigned> sent;
    std::vector<unsigned> posted;
};

// Opens a 7/8 score and Ctrl-clicks its time signature through an editor attached to ToolView. The
// pick has to store both numbers in the palette and send the command for the custom tool, which
// the view then selects.
TEST_F(ScoreEditorDragTest, ACtrlClickOnASevenEightTimeSignatureRemembersItAndTakesTheCustomTool) {
    CBrevisto4View* view = OpenTreble(7, 8);
    ASSERT_NE(view, nullptr);
    ToolView tools;
    CScoreEditor editor(doc_->GetScore(), doc_->GetUndoRecorder(), &tools);
    editor.SetZoom(view->GetEditor()->GetZoom());
    ASSERT_TRUE(editor.SyncWithScore());
    CTimeSignatureChunk* time = FirstMeasure(view)->GetSystem()->GetTimeSignature();
    ASSERT_NE(time, nullptr);
    CHitRect* r = nullptr;
    // Takes the first live rectangle of the time signature and ignores those no longer in use.
    for (int32_t index : time->HitRectIndexes())
        if (CHitRect* h = doc_->GetScore()->HitRects().Find(index); h && h->IsInUse())
            r = r ? r : h;
    ASSERT_NE(r, nullptr);
    CScoreDrawContext& dc = editor.DrawContext();
    // A rectangle that names its row is measured from that row; otherwise the first row serves as
    // the origin.
    dc.SelectStaff(r->row ? r->row : FirstRow(view));
    dc.LoadStaffOrigin();
    const platform::Point at{dc.DevX((r->left + r->right) / 2),
                             dc.StaffPositionToYFine((r->top + r->bottom) / 2)};
    CPaletteSet& palette = CPaletteSet::Get();
    // Starting from a note tool makes the change visible: the tool checked at the end can only
    // have come from the pick.
    palette.SelectTool(tool::kNoteQuarter);
    ASSERT_TRUE(editor.OnLButtonDown(at, mouseflag::kLeft | mouseflag::kControl));
    editor.OnLButtonUp(at);
    // The whole list is compared, so a second command would fail the test just as a missing one
    // would.
    EXPECT_EQ(tools.sent, std::vector<unsigned>{unsigned(tool::kCustomTimeSig)});
    EXPECT_EQ(palette.GetCurrentTool(), tool::kCustomTimeSig);
    EXPECT_EQ(palette.timeNumerator, 7);
    EXPECT_EQ(palette.timeDenominator, 8);
    EXPECT_FALSE(palette.GetEditMode() & editmode::kRestoring) << "the pick's bit is cleared at its end";
}

// The system's left-end mark dragged along the top ruler band with the mouse: it follows the pointer, and
// the release moves the line's left indent by the drag as one step "Change position", undone whole.
TEST_F(ScoreEditorDragTest, ALeftIndentMarkDraggedOnTheRulerMovesTheIndentAsOneStep) {
    constexpr int kLeftEndMark = 256;
    constexpr int kOuterHalfY = 5;
    constexpr int kDragPixels = 40;
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    CScoreEditor* editor = view->GetEditor();
    CScoreRuler& ruler = view->HorizontalRuler();
    int at = -1;
    // The position stays at -1 if the ruler offers no such mark, and the assertion after the loop
    // catches that.
    for (const CScoreRuler::Mark& m : ruler.Marks())
        if (m.id == kLeftEndMark)
            at = m.position;
    ASSERT_GE(at, 0) << "the current line offers its left end";
    // The mark's client x, the inverse of the ruler's conversion to page units.
    const double zoom = view->GetZoom();
    // Page units become pixels by the zoom, rounded up: position 401 at zoom 50 gives 200.5 and so
    // 201. The ruler's thickness and the page origin are added, and the scrolled distance is taken
    // off.
    const int x = int(std::ceil(at * zoom / 100.0)) + kRulers + view->GetRulerPageOrigin().x -
                  view->GetScrollPosition().x;
    ASSERT_TRUE(editor->EnsureSynced());
    // Read before the press, as the reference both for the distance moved and for the undo.
    const int32_t indent = editor->GetCurrentBlock()->GetLeftIndent();
    const int32_t steps = History()->GetUndoCount();

    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(x, kOuterHalfY));
    ASSERT_EQ(ruler.DraggedMark(), kLeftEndMark);
    // Moves of 10, 20, 30 and 40 pixels from the start, all at the same height, so the pointer
    // stays on the ruler throughout.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(view, QPoint(x + kDragPixels * i / 4, kOuterHalfY));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(x + kDragPixels, kOuterHalfY));
    QCoreApplication::processEvents();

    // Zero means that no mark is held, so the release has let go of it.
    EXPECT_EQ(ruler.DraggedMark(), 0);
    ASSERT_EQ(History()->GetUndoCount(), steps + 1);
    EXPECT_EQ(History()->GetCurrent()->captionId, kStepChangePosition);
    // The current block is fetched again after a sync, because moving the indent can lay the line
    // out anew.
    editor->EnsureSynced();
    const int32_t moved = editor->GetCurrentBlock()->GetLeftIndent() - indent;
    // At zoom 50 a drag of 40 pixels is 80 page units. The tolerance is then 100 / 50 + 1 = 3
    // units: one pixel's worth for the pointer and one unit for rounding.
    EXPECT_NEAR(moved, kDragPixels * 100.0 / zoom, 100.0 / zoom + 1) << "the indent follows the drag";
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    editor->EnsureSynced();
    EXPECT_EQ(editor->GetCurrentBlock()->GetLeftIndent(), indent);
}

} // namespace
