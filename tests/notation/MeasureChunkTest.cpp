/*
 * Checks how chunks are placed, moved, deleted and inserted in measures, and that undo restores
 * the earlier state. The fixture builds one part with three systems and uses the first measure of
 * each. Chunks are added directly, outside the history, and the changes under test then mostly run
 * through the document's recorder, so an undo takes back just those. Undo may make an object anew,
 * which is why many checks look a chunk up by its id. The last tests follow the pool indexes a
 * chunk holds and the reading of a stored position record.
 */
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "tests/notation/MeasureTestKinds.h"
#include "tests/score/ScoreTreeFixture.h"

#include <gtest/gtest.h>

using namespace measurefix;
using treefix::TreeDocument;

namespace {

constexpr int32_t kEnd = CMeasureChunk::kPositionEnd;

class MeasureChunkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        treefix::RegisterKinds();
        RegisterTestKinds();
    }
    void SetUp() override {
        part = doc.AddPart(1, 3);
        // Usable width 0x8000: an x is its position.
        for (int i = 0; i < 3; ++i)
            part->GetSystemManager()->GetSystem(i)->SetWidth(kEnd);
    }
    CMeasure* M(int system) const { return part->GetSystemManager()->GetSystem(system)->GetMeasure(0); }
    // The position is set before the chunk goes in, so the measure can sort it into place. The
    // measure owns the chunk afterwards, and the returned pointer is good only as long as the
    // chunk lives.
    template <class T, class... A> T* Add(CMeasure* m, int32_t position, A... args) {
        auto chunk = std::make_unique<T>(TakeNextId(doc.counter), args...);
        chunk->SetPosition(position);
        T* raw = chunk.get();
        m->AddChunkDirect(std::move(chunk));
        return raw;
    }
    // Whatever the callback records becomes one history step, so a single Undo() takes it all
    // back.
    template <class F> void Step(F&& change) {
        doc.recorder.Begin(kCaptionDeleteSymbol);
        change(&doc.recorder);
        doc.recorder.End();
    }

    TreeDocument doc;
    CPart* part = nullptr;
};

TEST_F(MeasureChunkTest, FreeDragCarriesIntoTheNeighbourAndUndoPutsItBack) {
    struct Case {
        const char* what;
        int from;
        int32_t x;
        int lineFirst, lineLast; // systems of the handle's line
        int to;
        int32_t position;
    };
    // A measure is 0x8000 wide. To the left, -0x1000 becomes 0x8000 - 0x1000 = 0x7000 in the
    // measure before. To the right, the expected positions are what is left after taking off whole
    // widths down to 1 to 0x8000: 0x10001 leaves 1, while 0x10000 and 0x30000 leave 0x8000. At
    // either end of the handle's line the chunk stays in its measure and keeps the x, even outside
    // 0 to 0x8000. With no measure before, it stops at 0.
    const Case cases[] = {
        {"left into the previous measure", 1, -0x1000, 0, 2, 0, 0x7000},
        {"left in the first measure of the line", 1, -0x1000, 1, 2, 1, -0x1000},
        {"right past the end by one unit", 1, 0x10001, 0, 2, 2, 1},
        {"right to exactly the next end", 1, 0x10000, 0, 2, 2, kEnd},
        {"far right, one measure at most", 1, 0x30000, 0, 2, 2, kEnd},
        {"right in the last measure of the line", 2, 0x9000, 0, 2, 2, 0x9000},
        {"left with no measure before", 0, -0x10, -1, 2, 0, 0},
        {"inside the measure", 1, 0x1234, 0, 2, 1, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* symbol = Add<BreathChunk>(M(c.from), 0x4000, 3);
        const int32_t id = symbol->GetId();
        const int32_t height = symbol->GetHeight();
        const CHandleLine line{c.lineFirst < 0 ? nullptr : M(c.lineFirst), M(c.lineLast)};
        Step([&](COperationRecorder* r) { symbol->MoveFreely(c.x, MakeHeightWord(12), line, r); });
        EXPECT_EQ(symbol->GetMeasure(), M(c.to));
        EXPECT_EQ(symbol->GetPosition(), c.position);
        EXPECT_EQ(symbol->GetHeight(), MakeHeightWord(12));
        EXPECT_EQ(M(c.to)->FindChunkById(id), symbol);

        ASSERT_TRUE(doc.history.Undo());
        auto* back = dynamic_cast<BreathChunk*>(M(c.from)->FindChunkById(id));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetPosition(), 0x4000);
        EXPECT_EQ(back->GetHeight(), height);
        if (c.to != c.from) {
            EXPECT_EQ(M(c.to)->FindChunkById(id), nullptr);
        }
        // The symbol is removed so that the next case starts with empty measures.
        RemoveMeasureChunk(back);
    }
}

TEST_F(MeasureChunkTest, HorizontalDragClampsToTheMeasure) {
    auto* text = Add<TextChunk>(M(1), 0x100);
    // Unlike a free drag, the horizontal handle does not leave the measure: -0x500 stops at 0 and
    // 0x9000 at the end, 0x8000.
    for (auto [x, position] : {std::pair{-0x500, 0}, std::pair{0x9000, kEnd}, std::pair{0x2345, 0x2345}}) {
        Step([&](COperationRecorder* r) {
            text->MoveByHandle(CMeasureChunk::kHandleHorizontal, x, 0, {}, r);
        });
        EXPECT_EQ(text->GetMeasure(), M(1));
        EXPECT_EQ(text->GetPosition(), position);
    }
}

TEST_F(MeasureChunkTest, MovesOfOneStepMergeAndKeepTheListSorted) {
    CMeasure* m = M(0);
    auto* moving = Add<TextChunk>(m, 0x1000);
    auto* fixed = Add<TextChunk>(m, 0x3000);
    Step([&](COperationRecorder* r) {
        // The move from 0x2800 to 0x3800 passes the fixed chunk at 0x3000, so the list has to be
        // put in order again in the middle of the step.
        for (int32_t p : {0x2000, 0x2800, 0x3800, 0x5000, 0x6000})
            moving->MoveWithUndo(r, p);
    });
    EXPECT_EQ(m->Chunks().front().get(), fixed);
    EXPECT_EQ(moving->GetPosition(), 0x6000);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(moving->GetPosition(), 0x1000);
    EXPECT_EQ(m->Chunks().front().get(), moving);
    // The five moves made one step and Add() made none, so nothing is left to undo.
    EXPECT_FALSE(doc.history.CanUndo());

    // The five atoms become one.
    CMultiOperation group(0);
    for (int32_t p : {0x100, 0x200, 0x300, 0x400, 0x500}) {
        auto op = std::make_unique<COpMeasureChunkMove>(moving, p);
        ASSERT_TRUE(op->Execute());
        group.Add(std::move(op));
    }
    EXPECT_EQ(group.GetCount(), 1);
    // The merged move has to remember where the first atom started, 0x1000. Keeping the start of
    // the last one would bring the chunk back to 0x400.
    ASSERT_TRUE(group.CreateInverse()->Execute());
    EXPECT_EQ(moving->GetPosition(), 0x1000);
}

TEST_F(MeasureChunkTest, ChangingTheMeasureAndUndoKeepTheId) {
    auto* text = Add<TextChunk>(M(0), 0x2000);
    const int32_t id = text->GetId();
    Step([&](COperationRecorder* r) { text->ChangeMeasureAndPositionWithUndo(r, M(1), 0x10); });
    // The pointer is compared along with the id: the same object passes from one measure to the
    // other, through undo and redo too.
    EXPECT_EQ(M(1)->FindChunkById(id), text);
    EXPECT_EQ(M(0)->GetChunkCount(), 0);
    EXPECT_EQ(text->GetPosition(), 0x10);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(M(0)->FindChunkById(id), text);
    EXPECT_EQ(text->GetPosition(), 0x2000);
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(M(1)->FindChunkById(id), text);
}

TEST_F(MeasureChunkTest, DeletingAndUndoRecreateTheBareChunk) {
    auto* symbol = Add<BreathChunk>(M(1), 0x2222, 4);
    symbol->SetHeight(MakeHeightWord(-3));
    auto* text = Add<TextChunk>(M(1), 0x1111);
    text->SetHidden(true);
    const int32_t symbolId = symbol->GetId();
    const int32_t textId = text->GetId();

    // No step is open here, so each deletion becomes a step of its own and needs its own Undo().
    EXPECT_TRUE(symbol->DeleteWithUndo(&doc.recorder, nullptr));
    EXPECT_TRUE(text->DeleteWithUndo(&doc.recorder, nullptr));
    EXPECT_EQ(M(1)->GetChunkCount(), 0);
    ASSERT_TRUE(doc.history.Undo());
    ASSERT_TRUE(doc.history.Undo());
    auto* again = dynamic_cast<BreathChunk*>(M(1)->FindChunkById(symbolId));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetPosition(), 0x2222);
    EXPECT_EQ(again->GetType(), 4);
    EXPECT_EQ(again->GetHeight(), MakeHeightWord(-3));
    auto* textAgain = dynamic_cast<TextChunk*>(M(1)->FindChunkById(textId));
    ASSERT_NE(textAgain, nullptr);
    EXPECT_TRUE(textAgain->IsHidden());
    // The recreated chunks are back in order of position, 0x1111 before 0x2222.
    EXPECT_EQ(M(1)->Chunks().front().get(), textAgain);

    // Without a history the chunk goes at once.
    COperationRecorder direct(&doc, nullptr, &doc.counter);
    EXPECT_TRUE(textAgain->DeleteWithUndo(&direct, nullptr));
    EXPECT_EQ(M(1)->FindChunkById(textId), nullptr);
}

TEST_F(MeasureChunkTest, InsertsOfUnknownKindsFailWithoutSideEffects) {
    CMeasure* m = M(2);
    doc.recorder.Begin(0);
    // These inserts fail inside an open step and must leave nothing in it or in the measure, so
    // the one good insert, id 902, is all that Undo() removes and Redo() brings back with its
    // parameter 81.
    for (uint32_t tag : {MakeTag("zzzz"), kTagClef, kTagBreath})
        EXPECT_FALSE(doc.recorder.Execute(std::make_unique<COpMeasureChunkIns>(m, tag, 0, 900, 0)));
    EXPECT_FALSE(doc.recorder.Execute(std::make_unique<COpSimpleMeasureChunkIns>(m, kTagText, 0, 901, 0)));
    EXPECT_TRUE(doc.recorder.Execute(std::make_unique<COpMeasureChunkIns>(m, kTagMeta, 0x40, 902, 81)));
    doc.recorder.End();
    ASSERT_EQ(m->GetChunkCount(), 1);
    EXPECT_EQ(m->Chunks()[0]->GetCreateParam(), 81);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(m->GetChunkCount(), 0);
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(m->FindChunkById(902)->GetCreateParam(), 81);
}

TEST_F(MeasureChunkTest, DestroyingAChunkReturnsItsPoolIndexes) {
    // The pools are locals and go before the fixture's document does, so the chunks must have
    // returned their indexes by the end of the test.
    CHitRectPool rects(8);
    CHandlePool handles(8);
    const int32_t freeRects = rects.GetFreeCount();
    const int32_t freeHandles = handles.GetFreeCount();
    auto fill = [&](BreathChunk* symbol) {
        std::vector<int32_t> hits;
        symbol->AddHitRects(&rects, 100, 600, hits);
        std::vector<int32_t> editor;
        symbol->AddHandles(&handles, editor, &rects.Get(hits[0]));
        EXPECT_EQ(symbol->HitRectIndexes(), hits);
        EXPECT_EQ(symbol->HandleIndexes(), editor);
        const CHitRect& r = rects.Get(hits[0]);
        // With staff space 600 the rectangle reaches half a space, 300, to the left of the symbol
        // and two spaces, 1200, to the right.
        EXPECT_EQ(r.left, 100 + symbol->GetX() - 300);
        EXPECT_EQ(r.right, 100 + symbol->GetX() + 2 * 600);
        EXPECT_EQ(r.top, symbol->GetHeight() - 256);
        EXPECT_EQ(handles.Get(editor[0]).subKind, CMeasureChunk::kHandleSimplePos);
    };
    fill(Add<BreathChunk>(M(0), 0x800, 1));
    auto* second = Add<BreathChunk>(M(0), 0x900, 1);
    fill(second);
    EXPECT_LT(rects.GetFreeCount(), freeRects);
    // Deleted with undo, and destroyed with its measure.
    EXPECT_TRUE(second->DeleteWithUndo(&doc.recorder, nullptr));
    M(0)->DetachAllChunks(nullptr, false);
    EXPECT_EQ(rects.GetFreeCount(), freeRects);
    EXPECT_EQ(handles.GetFreeCount(), freeHandles);
}

TEST(SimplePositionRecord, HeightWithoutStaffSelectorIsTheOwnStaff) {
    // A height without selector bits gets 0x8000000 added, so 0x801000 becomes 0x8801000. The
    // other two carry a selector already and have to stay as stored.
    for (auto [stored, kept] : {std::pair{0x801000, 0x8801000}, std::pair{0x8801000, 0x8801000},
                                std::pair{0x20801000, 0x20801000}}) {
        CZazWriter w;
        w.WriteInt(5, 4);
        // The position is signed: -7 goes out as an unsigned word and has to come back negative,
        // without being clamped to the measure.
        w.WriteInt(uint32_t(-7), 4);
        w.WriteInt(uint32_t(stored), 4);
        w.WriteInt(9, 2);
        CZazReader reader(w.Bytes());
        BreathChunk symbol(1, 0);
        symbol.ReadBody(reader);
        EXPECT_FALSE(reader.Overrun());
        EXPECT_EQ(symbol.GetHeight(), kept);
        EXPECT_EQ(symbol.GetPosition(), -7);
        EXPECT_EQ(symbol.GetPendingMeasureId(), 5);
        EXPECT_EQ(symbol.GetType(), 9);
    }
}

} // namespace
