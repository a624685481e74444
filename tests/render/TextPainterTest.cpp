// Free texts on the device: the lines in their style's font and colour, a style index from a damaged file
// drawn in the first style, nothing while the in-place editor shows the text, and the measure the score
// lays texts out with.
#include "render/painters/TextPainter.h"
#include "notation/TextChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/ScoreDrawContext.h"
#include "score/ETextStyleMgr.h"
#include "score/HitRect.h"
#include "tests/render/StaffFixture.h"

#include <gtest/gtest.h>

namespace {

using platform::RecordedCall;

TEST(TextPainter, StylesInsideTheTableAndOutOfItAndTheEditorsText) {
    const CETextStyleMgr styles;
    ASSERT_GT(styles.GetSize(), 1);
    struct Case {
        int32_t style;
        int drawnStyle;
    };
    for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{styles.GetSize(), 0}, Case{0xFFFF, 0}, Case{-1, 0}}) {
        platform::RecordingDeviceContext dc;
        CScoreDrawContext ctx(&styles);
        ctx.BeginDraw(&dc, false);
        test::AddStaff(test::AddPage(ctx), 400, 20);
        ctx.currentStaffRecord = 0;
        CTextChunk text(1);
        text.SetText(CStyledText(std::vector<std::string>{"first", "second"}, c.style));
        CHitRect rect;
        rect.value = 100;
        PaintTextChunk(text, ctx, &rect, kDrawActiveStaff, true);
        const auto calls = dc.CallsOf("TextOut");
        ASSERT_EQ(calls.size(), 2u) << c.style;
        EXPECT_EQ(calls[0].text, "first");
        EXPECT_EQ(calls[0].fontFace, styles.GetAt(c.drawnStyle).GetFontDesc().faceName) << c.style;
        EXPECT_EQ(calls[0].color, styles.GetAt(c.drawnStyle).colour) << c.style;
        // The second line hangs below the first.
        EXPECT_GT(calls[1].args[1], calls[0].args[1]);

        dc.Clear();
        text.SetEditing(true);
        PaintTextChunk(text, ctx, &rect, kDrawActiveStaff, true);
        EXPECT_TRUE(dc.CallsOf("TextOut").empty());
        ctx.EndDraw();
    }
}

TEST(TextPainter, TheMeasureGivesTheWidestLineAndTheHeightOfAllLines) {
    const CETextStyleMgr styles;
    platform::RecordingDeviceContext dc;
    CTextChunk text(1);
    text.SetText(CStyledText(std::vector<std::string>{"a", "a much longer line", ""}, 2));
    text.Measure(MakeTextBlockMeasure(&dc, &styles));
    CTextChunk shorter(2);
    shorter.SetText(CStyledText(std::vector<std::string>{"a"}, 2));
    shorter.Measure(MakeTextBlockMeasure(&dc, &styles));
    EXPECT_GT(text.GetWidth(), shorter.GetWidth());
    EXPECT_EQ(text.GetTextHeight(), 3 * shorter.GetTextHeight());
    // Without a device nothing is measured.
    CTextChunk unmeasured(3);
    unmeasured.Measure(MakeTextBlockMeasure(nullptr, &styles));
    EXPECT_EQ(unmeasured.GetWidth(), -1);
}

} // namespace
