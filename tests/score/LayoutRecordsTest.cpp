// The records of a laid-out line: the widths of its start and end, its staff labels, the handles of its
// rows (a drag through the row, a selection dragged together) and the rectangles an ossia row keeps.
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "tests/score/FixtureScores.h"

#include <gtest/gtest.h>

namespace {

using fixturescores::Builder;
using treefix::TreeDocument;

constexpr int32_t kSpace = CMeasure::kDefaultStaffSpace;
constexpr int32_t kBody = 4 * kSpace;
constexpr int32_t kGap = CMeasure::kDefaultGap;

TEST(LineRecords, HeaderAndTrailerWidths) {
    TreeDocument doc;
    // Three systems of 20000 to a line of a Letter page: lines [0 1 2] and [3].
    Builder b(doc, 1, 4, 20000);
    b.Clef(0, CClefChunk::kTrebleType);
    b.Key(0, 2);
    b.Time(0, 4, 4);
    b.Key(3, -3);
    b.LinkSignatures();
    b.System(3)->GetStartBarline()->SetParam(CBarlineChunk::kParamType, CBarlineChunk::kLeftRepeat);
    b.part->Paginate(false);
    const auto& lines = b.part->GetPage(0)->Blocks();
    ASSERT_EQ(lines.size(), 2u);
    const auto& first = lines[0]->Entries();
    ASSERT_EQ(first.size(), 3u);

    // The line's start: clef, the full key signature, then room for the time signature.
    EXPECT_EQ(first[0].startGap, kSpace / 2);
    EXPECT_EQ(first[0].clefEnd, kSpace / 2 + ClefWidth(kSpace, false));
    EXPECT_EQ(first[0].keyEnd - first[0].clefEnd, b.M(0, 0)->GetKeySignatureWidth(kSpace, true));
    EXPECT_GT(first[0].keyEnd, first[0].clefEnd);
    EXPECT_EQ(first[0].timeEnd - first[0].keyEnd, 2 * kSpace);
    EXPECT_EQ(first[0].headerEnd, first[0].timeEnd);
    EXPECT_EQ(b.System(0)->GetContentStart(), first[0].headerEnd);
    // Later systems of the line start with no signature of their own.
    EXPECT_EQ(first[1].clefEnd, kSpace / 2);
    EXPECT_EQ(first[1].timeEnd, first[1].keyEnd);

    // The next line changes key with the change shown at the end: a courtesy key signature ends the line.
    EXPECT_EQ(first[2].courtesyTimeWidth, 0);
    EXPECT_EQ(first[2].courtesyKeyEnd, b.System(3)->GetMeasure(0)->GetKeySignature()->GetWidth(kSpace, true));
    EXPECT_EQ(first[2].trailerEnd, first[2].courtesyKeyEnd + kSpace / 2);
    EXPECT_EQ(b.System(2)->GetContentEndReserve(), first[2].trailerWidth);
    EXPECT_EQ(first[1].trailerWidth, 0);
    EXPECT_EQ(b.System(1)->GetContentEndReserve(), 0);

    // A line opening with a left repeat keeps two more staff spaces after its signatures.
    const CBlockSystemEntry& repeat = lines[1]->Entries()[0];
    EXPECT_EQ(repeat.headerEnd, repeat.timeEnd + 2 * kSpace);
    EXPECT_EQ(lines[1]->Entries().back().trailerWidth, 0); // the part's last line
}

// The label y of each staff (from the first row's top line) and whether it has a row.
std::vector<std::pair<int32_t, bool>> Labels(const CSystemBlock& line) {
    std::vector<std::pair<int32_t, bool>> out;
    for (int32_t index : line.StaffLabels()) {
        const CStaffLabelRecord& r = line.GetLabelPool()->Get(index);
        out.emplace_back(r.y, r.row != nullptr);
    }
    return out;
}

TEST(LineRecords, ACourtesySignatureHasRoomExactlyWhenItIsDrawn) {
    // Lines [0 1 2] and [3]; system 3 writes its own key and time signature, with the change shown at
    // the end. A restatement of the signatures in effect is no change: no room, nothing drawn.
    struct Case {
        int key, numerator;
        bool keyShown, timeShown;
    } cases[] = {{2, 4, false, false}, {3, 4, true, false}, {2, 3, false, true}, {-2, 3, true, true}};
    for (const Case& c : cases) {
        TreeDocument doc;
        Builder b(doc, 1, 4, 20000);
        b.Key(0, 2);
        b.Time(0, 4, 4);
        b.Key(3, c.key);
        b.Time(3, c.numerator, 4);
        b.LinkSignatures();
        b.part->Paginate(false);
        CSystemBlock* line = b.part->GetPage(0)->Blocks()[0].get();
        ASSERT_EQ(line->Entries().size(), 3u);
        line->Relayout(false);
        const CBlockSystemEntry& end = line->Entries().back();
        EXPECT_EQ(end.courtesyTimeWidth != 0, c.timeShown) << c.key << " " << c.numerator;
        EXPECT_EQ(end.courtesyKeyEnd != end.courtesyTimeWidth, c.keyShown) << c.key << " " << c.numerator;
        bool keyDrawn = false, timeDrawn = false;
        const CHitRectPool& pool = *doc.score->LayoutPools().hitRects;
        for (int32_t index : line->Rows()[0]->ObjectRects()) {
            const CChunk* chunk = pool.Get(index).chunk;
            keyDrawn |= chunk == b.M(3, 0)->GetKeySignature();
            timeDrawn |= chunk == b.System(3)->GetTimeSignature();
        }
        EXPECT_EQ(keyDrawn, c.keyShown) << c.key << " " << c.numerator;
        EXPECT_EQ(timeDrawn, c.timeShown) << c.key << " " << c.numerator;
        EXPECT_EQ(b.System(2)->GetContentEndReserve(), end.trailerWidth);
    }
}

TEST(LineRecords, StaffLabelsSpreadStavesWithoutARowBetweenTheRows) {
    using L = std::vector<std::pair<int32_t, bool>>;
    const int32_t next = kBody + 2 * kGap; // one row's top line to the next one's
    struct Case {
        int hidden;
        L labels;
    };
    for (const Case& c : {Case{-1, L{{0, true}, {next, true}, {2 * next, true}}},
                          Case{1, L{{0, true}, {next / 2, false}, {next, true}}},
                          // The last staff shares the room between the last row and the end of the rows.
                          Case{2, L{{0, true}, {next, true}, {next + (kBody + kGap) / 2, false}}}}) {
        SCOPED_TRACE(c.hidden);
        TreeDocument doc;
        Builder b(doc, 3, 1, 20000);
        if (c.hidden >= 0)
            b.M(0, c.hidden)->SetShown(false);
        b.part->Paginate(false);
        CSystemBlock& line = *b.part->GetPage(0)->Blocks()[0];
        line.RebuildStaffLabels();
        EXPECT_EQ(Labels(line), c.labels);
        // Labels go back to the score's pool when the line is laid out again.
        const int32_t free = doc.score->StaffLabels().GetFreeCount();
        line.ReleaseStaffLabels();
        EXPECT_EQ(doc.score->StaffLabels().GetFreeCount(), free + 3);
    }
}

// A symbol with one handle per rectangle, which logs the drags it is given.
class CHandleChunk : public CChunk {
public:
    CHandleChunk(int32_t id, bool selected, int32_t subKind, uint32_t tag = MakeTag("hdl "))
        : CChunk(tag, id), selected_(selected), subKind_(subKind) {}
    bool IsContentSelected() const override { return selected_; }
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& handles, CHitRect* rect) override {
        const int32_t index = pool->Take();
        CHandleRecord& h = pool->Get(index);
        h.Attach(rect->left, rect->top, kKind, this, subKind_);
        h.flags |= CHandleRecord::kFlagRawX;
        handles.push_back(index);
    }
    void Drag(CHandleRecord*, int32_t x, int32_t y, COperationRecorder*) override {
        drags.emplace_back(x, y);
    }

    static constexpr int32_t kKind = 9;
    std::vector<std::pair<int32_t, int32_t>> drags;

private:
    bool selected_;
    int32_t subKind_;
};

class RowRecords : public ::testing::Test {
protected:
    RowRecords() : b(doc, 1, 2, 20000) {
        b.part->Paginate(false);
        row = b.part->GetPage(0)->Blocks()[0]->Rows()[0].get();
        row->x = 1000;
        pools = doc.score->LayoutPools();
    }
    // A rectangle of the chunk filed into the row.
    int32_t File(CChunk& chunk, int32_t left, int32_t right, int32_t top = 100) {
        const int32_t index = pools.hitRects->Take();
        pools.hitRects->Get(index).Set(&chunk, left, top, right, top + 10, left);
        row->FileHitRect(index);
        return index;
    }
    CHandleRecord* HandleOf(const CChunk& chunk) {
        for (int32_t i : row->HandleIndices())
            if (CHandleRecord* h = pools.handles->Find(i); h && h->chunk == &chunk)
                return h;
        return nullptr;
    }

    TreeDocument doc;
    Builder b;
    CBlockStaffRow* row = nullptr;
    CLayoutPools pools;
};

TEST_F(RowRecords, DraggingAHandleOfTheSelectionMovesTheSelectionWithIt) {
    CHandleChunk a(901, true, 1), c(902, true, 1), loose(903, false, 1), other(904, true, 2);
    File(a, 200, 300);
    File(c, 400, 500);
    File(loose, 600, 700);
    File(other, 800, 900);
    row->BuildHandles();
    ASSERT_EQ(row->HandleIndices().size(), 4u);
    CHandleRecord* h = HandleOf(a);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(row->FindHandle(h->GetInfo()), h);
    EXPECT_EQ((h->GetInfo()), (CHandleKey{901, CHandleChunk::kKind, 1}));

    // Dragged by (+50, +7) from its own point: every selected symbol with a handle of that kind follows.
    h->DragTo(row->x + 200 + 50, 100 + 7, nullptr);
    using Drags = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(a.drags, (Drags{{250, 107}}));
    EXPECT_EQ(c.drags, (Drags{{450, 107}}));
    EXPECT_TRUE(loose.drags.empty());
    EXPECT_TRUE(other.drags.empty());

    // A handle of a symbol that is not selected is dragged alone, to the point itself.
    HandleOf(loose)->DragTo(row->x + 10, 20, nullptr);
    EXPECT_EQ(loose.drags, (Drags{{10, 20}}));
    EXPECT_EQ(a.drags.size(), 1u);
}

TEST_F(RowRecords, AMeasureSymbolIsDraggedInTheFrameOfItsOwnMeasure) {
    CMeasure* second = b.M(1, 0);
    CVerticalEventChunk* event = CreateVerticalEventWithUndo(&b.R(), second, 0x1000);
    ASSERT_NE(event, nullptr);
    const int32_t start = row->GetMeasureStart(second);
    ASSERT_GT(start, 0);
    const int32_t index = pools.handles->Take();
    CHandleRecord& h = pools.handles->Get(index);
    h.Attach(0, 0, 1, event, CMeasureChunk::kHandleHorizontal);
    h.row = row;
    // 3000 units into the second measure, whatever the row's and the measure's own offsets.
    const int32_t expected = event->ClampedPositionOfX(3000);
    ASSERT_NE(expected, 0x1000);
    h.Drag(row->x + start + 3000, 0, &b.R());
    EXPECT_EQ(event->GetPosition(), expected);
    pools.handles->Get(index).Detach();
    pools.handles->Release(index);
}

// A laid-out row makes its lists on first use: clearing or forgetting before then finds nothing to give
// back, and a rectangle filed afterwards still goes back to the pool when cleared.
TEST_F(RowRecords, ARowClearsAndForgetsBeforeAndAfterItListsAnything) {
    ASSERT_FALSE(row->HitRectsBuilt());
    const std::vector<void (*)(CBlockStaffRow&)> clears = {
        [](CBlockStaffRow& r) { r.ClearHitRects(false); },   [](CBlockStaffRow& r) { r.ClearHitRects(true); },
        [](CBlockStaffRow& r) { r.ClearHandles(); },         [](CBlockStaffRow& r) { r.ClearTempoHandles(); },
        [](CBlockStaffRow& r) { r.ClearVelocityHandles(); }, [](CBlockStaffRow& r) { r.ForgetHitRect(0); },
        [](CBlockStaffRow& r) { r.ForgetHandle(0); }};
    for (size_t k = 0; k < clears.size(); ++k) {
        clears[k](*row);
        EXPECT_TRUE(row->ObjectRects().empty() && row->SpanRects().empty() && row->BarRects().empty() &&
                    row->HandleIndices().empty() && row->OssiaRanges().empty())
            << "case " << k;
    }
    CHandleChunk a(921, false, 1);
    const int32_t index = File(a, 200, 300);
    EXPECT_EQ(row->ObjectRects(), (std::vector<int32_t>{index}));
    row->ClearHitRects(true);
    EXPECT_TRUE(row->ObjectRects().empty());
    EXPECT_FALSE(pools.hitRects->Get(index).IsInUse());
}

TEST_F(RowRecords, AnOssiaRowKeepsOnlyWhatItsOssiasCover) {
    CHandleChunk ossia(910, false, 1, kTagOssiaSegment), in(911, false, 1), out(912, false, 1),
        across(913, false, 1);
    const int32_t o = File(ossia, 1000, 5000);
    const int32_t i = File(in, 2000, 2500);
    const int32_t x = File(out, 6000, 6500);
    const int32_t a = File(across, 4900, 5200);
    row->KeepOssiaRects();
    ASSERT_EQ(row->OssiaRanges().size(), 1u);
    EXPECT_EQ(row->OssiaRanges()[0].from, 1000);
    EXPECT_EQ(row->OssiaRanges()[0].to, 5000);
    EXPECT_EQ(row->ObjectRects(), (std::vector<int32_t>{o, i, a}));
    EXPECT_FALSE(pools.hitRects->Get(x).IsInUse());
}

} // namespace
