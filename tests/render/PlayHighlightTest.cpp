// A note lit by playback is drawn in the highlight colour, by itself: the rest of its chord keeps its own.
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "score/HitRect.h"
#include "tests/render/StaffFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;

namespace {

TEST(PlayHighlight, ALitNoteheadIsDrawnInTheHighlightColourAndItsNeighbourIsNot) {
    RegisterNotationPainters();
    RecordingDeviceContext dc;
    CScoreDrawContext ctx;
    ctx.zoom = 12.5;
    test::AddStaff(test::AddPage(ctx), 0, 20);
    ctx.currentStaffRecord = 0;
    ctx.BeginDraw(&dc, false);

    // The pool outlives the event, whose stem leaves its rectangles when it goes.
    CHitRectPool rects{8};
    CVerticalEventChunk event{10};
    auto* stem = new CStemChunk(11, kNoteValueQuarter);
    ASSERT_TRUE(stem->SetVerticalEvent(&event));
    stem->AddNotehead(std::make_unique<CNoteChunk>(12, 0x88000, 0));
    CNoteChunk* high = stem->AddNotehead(std::make_unique<CNoteChunk>(13, 0x88004, 0));
    const int32_t eventRect = rects.Take();
    rects.Get(eventRect).Set(&event, 1000, 0x1000000, 1001, 0x20FFFF00, 1000);
    stem->AddHitRects(&rects, 0, 160, &rects.Get(eventRect));
    ASSERT_NE(stem->GetFirstHitRect(), nullptr);

    // Heads are drawn through their stem, in the colour each head's state asks for.
    const ColorRef lit = ctx.GetColor(-1, kDrawHighlighted);
    const auto headColours = [&]() {
        dc.Clear();
        stem->Draw(ctx, stem->GetFirstHitRect(), kDrawActiveStaff, true);
        std::vector<ColorRef> colours;
        for (const RecordedCall& call : dc.CallsOf("TextOut"))
            colours.push_back(call.color);
        return colours;
    };
    const std::vector<ColorRef> before = headColours();
    ASSERT_GE(before.size(), 2u);
    EXPECT_EQ(std::count(before.begin(), before.end(), lit), 0);

    high->Highlight();
    const std::vector<ColorRef> during = headColours();
    EXPECT_EQ(std::count(during.begin(), during.end(), lit), 1) << "the lit head alone";
    high->Unhighlight();
    EXPECT_EQ(headColours(), before);
}

} // namespace
