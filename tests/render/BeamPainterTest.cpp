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
    void SetUp() override { context.BeginDraw(&dc, false); }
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
    // The segment drawn with its measure at x 0 of its row; its polygons.
    std::vector<std::vector<int>> Draw(CLongChunk* segment) {
        dc.Clear();
        const int32_t index = rects.Take();
        rects.Get(index).Set(segment, segment->startX, 0x800000, segment->endX, 0x801000, segment->startX);
        segment->Draw(context, &rects.Get(index), 0, true);
        std::vector<std::vector<int>> out;
        for (const auto& call : dc.CallsOf("Polygon"))
            out.push_back(call.args);
        return out;
    }
    // Where the beam line stands on the device at the stem's x.
    int StemEndY(const CStemChunk* stem) const {
        const int32_t end = stem->GetTopHeight() * height::kUnit + stem->GetStemHeight();
        return spanpaint::DevY(context, end, CMeasure::kDefaultStaffSpace);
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

    // Before the break: one line from the eighth to the end of the system.
    const auto first = Draw(beam->Segments()[0]);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0].size(), 8u);
    EXPECT_EQ(first[0][0], XOf(0x6000));
    EXPECT_EQ(first[0][1], StemEndY(eighth));
    EXPECT_EQ(first[0][2], spanfix::kSystemWidth);

    // After it: the line from the row's start to the sixteenth, on to the last eighth, and the
    // sixteenth's second line as a hook toward the next stem.
    const auto second = Draw(beam->Segments()[1]);
    ASSERT_EQ(second.size(), 4u);
    const std::vector<int>* between = nullptr;
    const std::vector<int>* into = nullptr;
    int hooks = 0;
    const int stub = CMeasure::kDefaultStaffSpace * 9 / 8;
    for (const auto& p : second) {
        if (p[0] == XOf(0x1000) && p[2] == XOf(0x3000))
            between = &p;
        else if (p[2] == XOf(0x1000))
            into = &p;
        else if (p[0] == XOf(0x1000) && p[2] == XOf(0x1000) + stub)
            ++hooks;
    }
    ASSERT_NE(between, nullptr);
    ASSERT_NE(into, nullptr);
    EXPECT_EQ(hooks, 2);
    // The line meets every stem's end and continues where the first part left off.
    EXPECT_EQ((*between)[1], StemEndY(sixteenth));
    EXPECT_EQ((*between)[3], StemEndY(last));
    EXPECT_EQ((*into)[0], 0);
    EXPECT_EQ((*into)[1], first[0][3]);
}

} // namespace
