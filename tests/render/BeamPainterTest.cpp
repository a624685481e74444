#include "notation/BeamChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/HitRect.h"
#include "tests/notation/SpanFixture.h"
#include "tests/render/StaffFixture.h"

#include <gtest/gtest.h>

using spanfix::SpanDocument;
using spanfix::XOf;

namespace {

class BeamPainter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        treefix::RegisterKinds();
        RegisterNotationPainters();
    }
    void SetUp() override {
        test::AddStaff(test::AddPage(context), 0, CMeasure::kDefaultStaffSpace);
        context.currentStaffRecord = 0;
        context.BeginDraw(&dc, false);
    }
    void TearDown() override { context.EndDraw(); }

    // An up-stem with one head in a new event standing at the x of its position.
    CStemChunk* AddStem(CMeasure* measure, int32_t position, int code, int32_t head) {
        auto owned = std::make_unique<CVerticalEventChunk>(TakeNextId(doc.counter));
        owned->SetPosition(position);
        CVerticalEventChunk* event = owned.get();
        EXPECT_TRUE(measure->AddChunkDirect(std::move(owned)));
        const int32_t rect = rects.Take();
        rects.Get(rect).Set(event, XOf(position), 0, XOf(position) + 1, 0, XOf(position));
        event->AddHitRect(&rects, rect);
        CStemChunk* stem = CreateStemWithUndo(&doc.Direct(), event, 0, code);
        CreateNoteHeadWithUndo(&doc.Direct(), stem, head);
        return stem;
    }
    // One drawn beam line: the x range it is clipped to and its top edge's two ends.
    struct Piece {
        int from, to;
        int x1, y1, x2, y2;
        // The top edge's height at x.
        int YAt(int x) const { return y1 + (y2 - y1) * (x - x1) / (x2 - x1); }
    };
    // The segment drawn with its measure at x 0 of its row.
    std::vector<Piece> Draw(CLongChunk* segment) {
        dc.Clear();
        const int32_t index = rects.Take();
        rects.Get(index).Set(segment, segment->startX, 0x800000, segment->endX, 0x801000, segment->startX);
        segment->Draw(context, &rects.Get(index), 0, true);
        std::vector<Piece> out;
        int from = 0, to = 0;
        for (const auto& call : dc.Calls()) {
            if (call.op == "CombineClipRegion") {
                from = call.args[1];
                to = call.args[3];
            } else if (call.op == "Polygon") {
                out.push_back({from, to, call.args[0], call.args[1], call.args[2], call.args[3]});
            }
        }
        return out;
    }
    // Where the beam line stands on the device at the stem's x.
    int StemEndY(const CStemChunk* stem) const {
        return context.StaffPositionToYFine(stem->GetTopHeight() * height::kUnit + stem->GetStemHeight());
    }

    // The pool outlives the events that hold its rectangles.
    CHitRectPool rects{100};
    platform::RecordingDeviceContext dc;
    CScoreDrawContext context;
    SpanDocument doc;
};

TEST_F(BeamPainter, EighthSixteenthEighthOverALineBreakDrawsOneLineWithTheHookToTheRight) {
    CStemChunk* eighth = AddStem(doc.Measure(0), 0x6000, kNoteValueEighth, 0x88002);
    CStemChunk* sixteenth = AddStem(doc.Measure(1), 0x1000, kNoteValueEighth + 1, 0x88004);
    CStemChunk* last = AddStem(doc.Measure(1), 0x3000, kNoteValueEighth, 0x88008);
    CBeamChunkData* beam = CBeamChunkData::CreateBeamDataWithUndo(&doc.Direct(), doc.Staff());
    for (CStemChunk* stem : {eighth, sixteenth, last})
        beam->AssociateWithUndo(&doc.Direct(), stem);
    beam->AutoPositionWithUndo(&doc.Direct());
    ASSERT_EQ(beam->Segments().size(), 2u);

    // Before the break: one line from the eighth's stem (right of its head) to the end of the system.
    const auto first = Draw(beam->Segments()[0]);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].from, eighth->GetStemX(-1));
    EXPECT_EQ(first[0].from, XOf(0x6000) + CMeasure::kDefaultStaffSpace * 9 / 8);
    EXPECT_EQ(first[0].to, spanfix::kSystemWidth);
    EXPECT_NEAR(first[0].YAt(first[0].from), StemEndY(eighth), 1);

    // After it: the line from the row's start to the sixteenth, on to the last eighth, and the
    // sixteenth's second line as a hook toward the next stem.
    const auto second = Draw(beam->Segments()[1]);
    ASSERT_EQ(second.size(), 4u);
    const Piece* between = nullptr;
    const Piece* into = nullptr;
    int hooks = 0;
    const int stub = CMeasure::kDefaultStaffSpace * 9 / 8;
    const int x16 = sixteenth->GetStemX(-1), xLast = last->GetStemX(-1);
    for (const auto& p : second) {
        if (p.from == x16 && p.to == xLast)
            between = &p;
        else if (p.to == x16)
            into = &p;
        else if (p.from == x16 && p.to == x16 + stub)
            ++hooks;
    }
    ASSERT_NE(between, nullptr);
    ASSERT_NE(into, nullptr);
    EXPECT_EQ(hooks, 2);
    // The line meets every stem's end and continues where the first part left off.
    EXPECT_NEAR(between->YAt(x16), StemEndY(sixteenth), 1);
    EXPECT_NEAR(between->YAt(xLast), StemEndY(last), 1);
    EXPECT_EQ(into->from, 0);
    EXPECT_NEAR(into->YAt(0), first[0].YAt(spanfix::kSystemWidth), 1);
}

TEST_F(BeamPainter, AStemAloneInItsBeamKeepsItsFlag) {
    CStemChunk* a = AddStem(doc.Measure(0), 0x2000, kNoteValueEighth, 0x88002);
    CStemChunk* b = AddStem(doc.Measure(0), 0x4000, kNoteValueEighth, 0x88002);
    CBeamChunkData* beam = CBeamChunkData::CreateBeamDataWithUndo(&doc.Direct(), doc.Staff());
    beam->AssociateWithUndo(&doc.Direct(), a);
    // The stem alone: the flag glyph is its one text call.
    auto textCalls = [&](CStemChunk* stem) {
        dc.Clear();
        const int32_t r = rects.Take();
        rects.Get(r).Set(stem, 4000, 0x800000, 4100, 0x801000, 4000);
        stem->Draw(context, &rects.Get(r), 0, false);
        return dc.CallsOf("TextOut").size();
    };
    EXPECT_EQ(textCalls(a), 1u);
    beam->AssociateWithUndo(&doc.Direct(), b);
    EXPECT_EQ(textCalls(a), 0u);
}

} // namespace
