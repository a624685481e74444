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
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "tests/app/ProgramHarness.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"
#include "undo/Operation.h"
#include "undo/OperationHistory.h"
#include "undo/OperationRecorder.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using app::CBrevisto4Doc;
using app::CBrevisto4View;

// Staff positions of the own staff: the middle line (B4 in the treble clef), the line below the top (D5),
// and the top line (F5).
constexpr int32_t kMiddleLine = 0x88004;
constexpr int32_t kFourthLine = 0x88006;
constexpr int32_t kTopLine = 0x88008;
constexpr int kRulers = 20;
constexpr int32_t kStepDeleteNotehead = 44008;
constexpr int32_t kStepEditShape = 44090;
constexpr int32_t kStepDeleteArticulation = 44042;
constexpr int32_t kStepDeleteSelection = 44043;

class ScoreEditorDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tmp_.path().toStdString() + "/data"));
        bvtest::Responder().Clear();
        treefix::RegisterKinds();
        CPaletteSet::Get().Reset();
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
        frame_->resize(1200, 900);
        frame_->show();
    }
    void TearDown() override {
        for (platform::Document* d : app_->AllDocuments())
            d->SetModifiedFlag(false);
        app_->ExitInstance();
        app_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bvtest::Responder().Clear();
        CPaletteSet::Get().Reset();
    }

    // One empty treble staff without a key, four systems, in 4/4 or the given time.
    std::string WriteTrebleScore(int numerator = 4, int denominator = 4) {
        treefix::TreeDocument doc;
        CPart* part = doc.AddPart(1, 4);
        CSystemManager* m = part->GetSystemManager();
        auto clef = std::make_unique<CClefChunk>(TakeNextId(doc.counter));
        clef->SetType(1);
        clef->SetPosition(0);
        m->GetSystem(0)->GetMeasure(0)->AddChunkDirect(std::move(clef));
        CKeySignatureChunk* key =
            m->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(doc.counter)));
        key->Set(0, 0, true);
        key->AddMeasure(m->GetSystem(0)->GetMeasure(0));
        m->LinkAllKeySignatures();
        CTimeSignatureChunk* time =
            m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(doc.counter)));
        time->Set(numerator, denominator, true);
        time->AddSystem(m->GetSystem(0), true);
        m->LinkTimeSignatures();
        const std::vector<uint8_t> bytes = doc.Save();
        const std::string path = tmp_.path().toStdString() + "/treble.zaz";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    CBrevisto4View* OpenTreble(int numerator = 4, int denominator = 4) {
        platform::Document* d = app_->GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ)
                                    ->OpenDocumentFile(WriteTrebleScore(numerator, denominator));
        QCoreApplication::processEvents();
        doc_ = dynamic_cast<CBrevisto4Doc*>(d);
        auto* view = doc_ ? dynamic_cast<CBrevisto4View*>(doc_->FirstView()) : nullptr;
        if (view)
            view->setFocus();
        return view;
    }
    std::string SavedBytes(const char* name) {
        const std::string path = tmp_.path().toStdString() + "/" + name;
        if (!doc_->WriteZAZFile(path))
            return {};
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    COperationHistory* History() const { return doc_->GetUndoRecorder()->GetHistory(); }

    static CBlockStaffRow* FirstRow(CBrevisto4View* view) {
        CPageLayout* page = view->GetEditor()->GetScore()->GetPage(0);
        return page->Blocks().front()->Rows().front().get();
    }
    static CMeasure* FirstMeasure(CBrevisto4View* view) { return FirstRow(view)->Measures().front(); }
    // The client point of a device point of the content.
    static QPoint Client(CBrevisto4View* view, int32_t x, int32_t y) {
        const platform::Point s = view->GetScrollPosition();
        return {x - s.x + kRulers, y - s.y + kRulers};
    }
    static QPoint ClientPoint(CBrevisto4View* view, CBlockStaffRow* row, int32_t x, int32_t position) {
        CScoreDrawContext& dc = view->GetEditor()->DrawContext();
        dc.SelectStaff(row);
        dc.LoadStaffOrigin();
        return Client(view, dc.DevX(x), dc.StaffPositionToY(position));
    }
    static void Click(CBrevisto4View* view, QPoint at) {
        QTest::mouseMove(view, at);
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    static CStemChunk* OnlyStem(CMeasure* m) {
        CStemChunk* found = nullptr;
        int count = 0;
        for (const auto& c : m->Chunks())
            if (auto* e = dynamic_cast<CVerticalEventChunk*>(c.get()))
                for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                    if (auto* s = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(slot))) {
                        found = s;
                        ++count;
                    }
        return count == 1 ? found : nullptr;
    }
    static int EventCount(CMeasure* m) {
        int count = 0;
        for (const auto& c : m->Chunks())
            count += dynamic_cast<CVerticalEventChunk*>(c.get()) != nullptr;
        return count;
    }
    // A quarter note on the middle line halfway along the first measure.
    static CStemChunk* ClickQuarter(CBrevisto4View* view) {
        CBlockStaffRow* row = FirstRow(view);
        const int32_t width =
            row->Measures().size() > 1 ? row->GetMeasureStart(row->Measures()[1]) : row->GetWidth();
        Click(view, ClientPoint(view, row, width / 2, kMiddleLine));
        return OnlyStem(FirstMeasure(view));
    }

    QTemporaryDir tmp_;
    std::unique_ptr<app::CBrevisto4App> app_;
    app::CMainFrame* frame_ = nullptr;
    CBrevisto4Doc* doc_ = nullptr;
};

TEST_F(ScoreEditorDragTest, AChordDeletedHeadByHeadComesBackByteForByteThroughUndo) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CStemChunk* stem = ClickQuarter(view);
    ASSERT_NE(stem, nullptr);
    // Two more heads on the stem make a three-note chord.
    for (int32_t position : {kTopLine, kFourthLine}) {
        view->GetEditor()->EnsureSynced();
        CHitRect* r = stem->FindHitRect(nullptr);
        ASSERT_NE(r, nullptr);
        Click(view, ClientPoint(view, FirstRow(view), (r->left + r->right) / 2, position));
    }
    stem = OnlyStem(FirstMeasure(view));
    ASSERT_NE(stem, nullptr);
    ASSERT_EQ(stem->GetNoteHeadCount(), 3);
    const std::string before = SavedBytes("chord.zaz");
    ASSERT_FALSE(before.empty());
    const int32_t steps = History()->GetUndoCount();

    // Delete mode with the cluster tool: each click takes one head.
    CPaletteSet& palette = CPaletteSet::Get();
    palette.SelectTool(tool::kCluster);
    palette.SetEditMode(editmode::kToolMask, editmode::kDelete);
    ASSERT_TRUE(palette.IsToolCheckedEnabled(tool::kCluster));
    for (int left = 3; left > 0; --left) {
        view->GetEditor()->EnsureSynced();
        stem = OnlyStem(FirstMeasure(view));
        ASSERT_NE(stem, nullptr);
        ASSERT_EQ(stem->GetNoteHeadCount(), left);
        CNoteChunk* head = stem->GetNoteHeadAt(0);
        CHitRect* r = head->FindHitRect(nullptr);
        ASSERT_NE(r, nullptr);
        const int32_t position = (r->top + r->bottom) / 2 / height::kUnit;
        Click(view, ClientPoint(view, FirstRow(view), (r->left + r->right) / 2, position));
        ASSERT_EQ(History()->GetUndoCount(), steps + 4 - left) << "one step per head";
        EXPECT_EQ(History()->GetCurrent()->captionId, kStepDeleteNotehead);
    }
    // The last head took its stem and its event along, in the same step.
    EXPECT_EQ(OnlyStem(FirstMeasure(view)), nullptr);
    EXPECT_EQ(EventCount(FirstMeasure(view)), 0);

    for (int i = 0; i < 3; ++i)
        frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    QCoreApplication::processEvents();
    EXPECT_EQ(History()->GetUndoCount(), steps);
    EXPECT_EQ(SavedBytes("undone.zaz"), before);
}

TEST_F(ScoreEditorDragTest, ANoteDraggedUpTwoStepsByItsHandleIsOneUndoStep) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CStemChunk* stem = ClickQuarter(view);
    ASSERT_NE(stem, nullptr);
    CNoteChunk* head = stem->GetNoteHeadAt(0);
    ASSERT_EQ(height::Step(head->GetHeight()), height::Step(kMiddleLine));
    const int32_t steps = History()->GetUndoCount();

    CPaletteSet& palette = CPaletteSet::Get();
    palette.UncheckTools(true);
    palette.SetEditMode(editmode::kToolMask, editmode::kNudge);
    CScoreEditor* editor = view->GetEditor();
    editor->EnsureSynced();
    CBlockStaffRow* row = FirstRow(view);
    CHandleRecord* handle = row->FindHandle(head, 1, 6);
    ASSERT_NE(handle, nullptr);
    CScoreDrawContext& dc = editor->DrawContext();
    dc.SelectStaff(row);
    dc.LoadStaffOrigin();
    const int32_t x = dc.DevX(handle->x);
    const QPoint from = Client(view, x, dc.StaffPositionToYFine(handle->y));
    const QPoint to = Client(view, x, dc.StaffPositionToY(kFourthLine));
    QTest::mouseMove(view, from);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    ASSERT_EQ(editor->GetDragState(), CScoreEditor::kDragNudge);
    // Many moves on the way, one step at the end.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(view, QPoint(from.x(), from.y() + (to.y() - from.y()) * i / 4));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();

    EXPECT_EQ(editor->GetDragState(), CScoreEditor::kDragNone);
    EXPECT_EQ(height::Step(head->GetHeight()), height::Step(kFourthLine)) << "two diatonic steps up";
    ASSERT_EQ(History()->GetUndoCount(), steps + 1);
    EXPECT_EQ(History()->GetCurrent()->captionId, kStepEditShape);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    EXPECT_EQ(height::Step(head->GetHeight()), height::Step(kMiddleLine));
}

TEST_F(ScoreEditorDragTest, ARubberBandSelectsTheNoteWhichMovesAndIsDeletedInOneStepEach) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CStemChunk* stem = ClickQuarter(view);
    ASSERT_NE(stem, nullptr);
    CScoreEditor* editor = view->GetEditor();
    editor->EnsureSynced();
    CHitRect* r = stem->GetNoteHeadAt(0)->FindHitRect(nullptr);
    ASSERT_NE(r, nullptr);
    CBlockStaffRow* row = FirstRow(view);
    const QPoint from = ClientPoint(view, row, r->left - 200, kTopLine + 3);
    const QPoint to = ClientPoint(view, row, r->right + 200, kMiddleLine - 4);

    CPaletteSet::Get().UncheckTools(true);
    CPaletteSet::Get().SetEditMode(editmode::kToolMask, editmode::kSelect);
    QTest::mouseMove(view, from);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    ASSERT_EQ(editor->GetDragState(), CScoreEditor::kDragSelectLeft);
    QTest::mouseMove(view, QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
    QTest::mouseMove(view, to);
    ASSERT_NE(editor->GetRubberBand(), nullptr);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->GetRubberBand(), nullptr);
    ASSERT_NE(editor->GetSelection(), nullptr);
    EXPECT_EQ(editor->GetSelection()->word, 1u) << "a left-button selection";
    EXPECT_TRUE(stem->IsSelected());
    ASSERT_FALSE(editor->GetSelection()->Measures().empty());
    EXPECT_EQ(editor->GetSelection()->Measures().front(), FirstMeasure(view));

    // Ctrl+Down: the selected note a step lower, one step.
    const int32_t steps = History()->GetUndoCount();
    editor->MoveSelection(-1);
    ASSERT_EQ(History()->GetUndoCount(), steps + 1);
    EXPECT_EQ(History()->GetCurrent()->captionId, kStepEditShape);
    EXPECT_EQ(height::Step(stem->GetNoteHeadAt(0)->GetHeight()), height::Step(kMiddleLine) - 1);

    // Delete: the note and its event go in one step, and come back with undo.
    stem->Select();
    editor->DeleteSelection();
    EXPECT_EQ(History()->GetUndoCount(), steps + 2);
    EXPECT_EQ(History()->GetCurrent()->captionId, kStepDeleteSelection);
    EXPECT_EQ(EventCount(FirstMeasure(view)), 0);
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    ASSERT_NE(OnlyStem(FirstMeasure(view)), nullptr);
}

TEST_F(ScoreEditorDragTest, ACopiedMeasureIsPastedTwoMeasuresLaterWithNewIdsAndEachPasteUndoesAlone) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kNoteQuarter);
    CStemChunk* stem = ClickQuarter(view);
    ASSERT_NE(stem, nullptr);
    CScoreEditor* editor = view->GetEditor();
    editor->EnsureSynced();
    CHitRect* r = stem->GetNoteHeadAt(0)->FindHitRect(nullptr);
    ASSERT_NE(r, nullptr);
    CBlockStaffRow* row = FirstRow(view);
    ASSERT_GE(row->Measures().size(), 4u);
    const QPoint from = ClientPoint(view, row, r->left - 200, kTopLine + 3);
    const QPoint to = ClientPoint(view, row, r->right + 200, kMiddleLine - 4);
    CPaletteSet::Get().UncheckTools(true);
    CPaletteSet::Get().SetEditMode(editmode::kToolMask, editmode::kSelect);
    QTest::mouseMove(view, from);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();
    ASSERT_TRUE(stem->IsSelected());
    editor->Copy();
    ASSERT_FALSE(CMeasureClipboard::Get().IsEmpty());

    // Pasted at the start of the third and then of the fourth measure: each paste is one step.
    CMeasure* third = row->Measures()[2];
    CMeasure* fourth = row->Measures()[3];
    const auto pasteAt = [&](CMeasure* measure) {
        CBlockStaffRow* line = FirstRow(view);
        CScoreDrawContext& dc = editor->DrawContext();
        dc.SelectStaff(line);
        dc.LoadStaffOrigin();
        editor->PasteAtPoint({dc.DevX(line->GetMeasureStart(measure) + 10), dc.StaffPositionToY(kMiddleLine)},
                             false);
    };
    const int32_t steps = History()->GetUndoCount();
    pasteAt(third);
    ASSERT_EQ(History()->GetUndoCount(), steps + 1);
    CStemChunk* first = OnlyStem(third);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->GetId(), stem->GetId());
    EXPECT_EQ(first->GetNoteHeadAt(0)->GetHeight(), stem->GetNoteHeadAt(0)->GetHeight());
    pasteAt(fourth);
    ASSERT_EQ(History()->GetUndoCount(), steps + 2);
    CStemChunk* second = OnlyStem(fourth);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetId(), first->GetId());
    EXPECT_NE(second->GetNoteHeadAt(0)->GetId(), first->GetNoteHeadAt(0)->GetId());
    frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
    EXPECT_EQ(EventCount(fourth), 0);
    EXPECT_EQ(OnlyStem(third), first);
}

// A view that only records the timers the editor asks for.
class TimerView : public IScoreEditorView {
public:
    const IPropertiesOwner* GetDocumentPrefs() const override { return nullptr; }
    void SetViewTimer(int id, int milliseconds) override { set.emplace_back(id, milliseconds); }
    void KillViewTimer(int id) override { killed.push_back(id); }
    std::vector<std::pair<int, int>> set;
    std::vector<int> killed;
};

TEST_F(ScoreEditorDragTest, OnlyTheRightButtonBandRefreshesTheViewsAfterEachMove) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    TimerView timers;
    CScoreEditor editor(doc_->GetScore(), doc_->GetUndoRecorder(), &timers);
    editor.SetZoom(view->GetEditor()->GetZoom());
    ASSERT_TRUE(editor.SyncWithScore());
    CPaletteSet::Get().UncheckTools(true);
    CPaletteSet::Get().SetEditMode(editmode::kToolMask, editmode::kSelect);
    editor.DrawContext().SelectStaff(FirstRow(view));
    editor.DrawContext().LoadStaffOrigin();
    const platform::Point a{editor.DrawContext().DevX(100), editor.DrawContext().StaffPositionToY(kTopLine)};
    const platform::Point b{a.x + 80, a.y + 60};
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
    EXPECT_EQ(refreshes(), 2);
    editor.OnRButtonUp(b);
    EXPECT_EQ(editor.GetDragState(), CScoreEditor::kDragNone);
    EXPECT_NE(std::find(timers.killed.begin(), timers.killed.end(), CScoreEditor::kTimerRefresh),
              timers.killed.end());
    ASSERT_NE(editor.GetSelection(), nullptr);
    EXPECT_EQ(editor.GetSelection()->word, 2u) << "a right-button selection";
}

TEST_F(ScoreEditorDragTest, TheTempoControllerHeightGivesTempiFromThirtyInStepsOfThirtyThree) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    CScoreEditor* editor = view->GetEditor();
    ASSERT_TRUE(editor->SyncWithScore());
    CBlockStaffRow* row = FirstRow(view);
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
        const auto marks = [&] {
            std::vector<CTempoMarkChunk*> found;
            for (const auto& chunk : FirstMeasure(view)->Chunks())
                if (auto* mark = dynamic_cast<CTempoMarkChunk*>(chunk.get()))
                    found.push_back(mark);
            return found;
        };
        const size_t before = marks().size();
        recorder->Begin(63503);
        editor->InsertTempoMarkFromController(x, c.height);
        recorder->End();
        const std::vector<CTempoMarkChunk*> after = marks();
        if (c.bpm == 0) {
            EXPECT_EQ(after.size(), before) << std::hex << c.height;
            continue;
        }
        ASSERT_EQ(after.size(), before + 1) << std::hex << c.height;
        CTempoMarkChunk* mark = nullptr;
        for (CTempoMarkChunk* m : after)
            if (!mark || m->GetId() > mark->GetId())
                mark = m;
        EXPECT_EQ(mark->GetBpm(), c.bpm) << std::hex << c.height;
        EXPECT_EQ(mark->GetNoteValue(), 4);
        EXPECT_FALSE(mark->IsVisible()) << "a controller's mark is hidden";
        editor->EnsureSynced();
    }
}

TEST_F(ScoreEditorDragTest, WithoutAToolAClickOnARestsFermataDeletesOnlyTheFermata) {
    CBrevisto4View* view = OpenTreble();
    ASSERT_NE(view, nullptr);
    frame_->Commands().Execute(tool::kRestWhole + 2);
    CBlockStaffRow* row = FirstRow(view);
    Click(view, ClientPoint(view, row, row->GetStaffSpace() * 8, kMiddleLine));
    CRestChunk* rest = nullptr;
    for (const auto& c : FirstMeasure(view)->Chunks())
        if (auto* e = dynamic_cast<CVerticalEventChunk*>(c.get()))
            rest = rest ? rest : dynamic_cast<CRestChunk*>(e->GetVoiceChunk(0));
    ASSERT_NE(rest, nullptr);
    CScoreEditor* editor = view->GetEditor();
    doc_->GetUndoRecorder()->Begin(44162);
    rest->SetFermataWithUndo(doc_->GetUndoRecorder(), -1);
    doc_->GetUndoRecorder()->End();
    doc_->GetScore()->Repaginate(nullptr);
    editor->SyncWithScore();
    CHitRect* mark = nullptr;
    for (int32_t index : rest->HitRectIndexes())
        if (CHitRect* r = doc_->GetScore()->HitRects().Find(index); r && r->IsInUse() && (r->flags & 0x600))
            mark = r;
    ASSERT_NE(mark, nullptr);
    CScoreDrawContext& dc = editor->DrawContext();
    dc.SelectStaff(FirstRow(view));
    dc.LoadStaffOrigin();
    const QPoint at = Client(view, dc.DevX((mark->left + mark->right) / 2),
                             dc.StaffPositionToYFine((mark->top + mark->bottom) / 2));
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
    for (int32_t index : time->HitRectIndexes())
        if (CHitRect* h = doc_->GetScore()->HitRects().Find(index); h && h->IsInUse())
            r = r ? r : h;
    ASSERT_NE(r, nullptr);
    CScoreDrawContext& dc = editor.DrawContext();
    dc.SelectStaff(r->row ? r->row : FirstRow(view));
    dc.LoadStaffOrigin();
    const platform::Point at{dc.DevX((r->left + r->right) / 2),
                             dc.StaffPositionToYFine((r->top + r->bottom) / 2)};
    CPaletteSet& palette = CPaletteSet::Get();
    palette.SelectTool(tool::kNoteQuarter);
    ASSERT_TRUE(editor.OnLButtonDown(at, mouseflag::kLeft | mouseflag::kControl));
    editor.OnLButtonUp(at);
    EXPECT_EQ(tools.sent, std::vector<unsigned>{unsigned(tool::kCustomTimeSig)});
    EXPECT_EQ(palette.GetCurrentTool(), tool::kCustomTimeSig);
    EXPECT_EQ(palette.timeNumerator, 7);
    EXPECT_EQ(palette.timeDenominator, 8);
    EXPECT_FALSE(palette.GetEditMode() & editmode::kRestoring) << "the pick's bit is cleared at its end";
}

} // namespace
