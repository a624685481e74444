/*
 * Checks the drawing context's colours, line width and push/pop stacks, and the font set's heights
 * and cache. State reaches the context in steps: BeginDraw takes the line width from the zoom and
 * the colours from the program's preferences, SetDC gives the font set its staff space, and
 * SetDocument supplies the text fonts. The tests compare the resulting colours, font descriptions
 * and device context state with worked values.
 */
#include "render/ScoreDrawContext.h"
#include "platform/RecordingDeviceContext.h"
#include "render/FontLimits.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ScoreDrawContext, ColoursFollowStateFlagsVoiceAndFading) {
    CScoreDrawContext ctx;
    const ColorRef second = Rgb(204, 0, 0), white = Rgb(255, 255, 255);
    // Faded 1:2 towards the page background: (204 + 510) / 3 = 238, (0 + 510) / 3 = 170.
    EXPECT_EQ(ctx.GetColor(1, 0), Rgb(238, 170, 170));
    EXPECT_EQ(ctx.GetColor(1, kDrawActiveStaff), second);
    // Erasing wins over the selection colour, and with all eight low flags set the result is
    // black.
    EXPECT_EQ(ctx.GetColor(1, kDrawSelected | kDrawErase), white);
    EXPECT_EQ(ctx.GetColor(1, 0xFF), 0u);
    // The hidden colours agree with adding 153 to each channel, capped at 255: 204 becomes 255 and
    // 0 becomes 153. Without voice colouring the start is black, hence the even grey below.
    EXPECT_EQ(ctx.GetColor(1, kDrawHidden | kDrawActiveStaff), Rgb(255, 153, 153));
    ctx.voiceColouring = false;
    EXPECT_EQ(ctx.GetColor(1, kDrawHidden | kDrawActiveStaff), Rgb(153, 153, 153));
    EXPECT_EQ(ctx.GetColor(1, kDrawActiveStaff), Rgb(0, 0, 0));
    // With the keep flag the colour passed in comes back unchanged, even for voice -1.
    EXPECT_EQ(ctx.GetColor(-1, kDrawKeepColor | kDrawActiveStaff, Rgb(1, 2, 3)), Rgb(1, 2, 3));
    EXPECT_EQ(ctx.GetColor(0, kDrawHighlighted), Rgb(255, 255, 0));
    EXPECT_EQ(ctx.GetColor(0, kDrawHighlightedEvent | kDrawSelected), Rgb(57, 214, 255));
    // (7 x 255 + 0) / 8 = 223.
    EXPECT_EQ(ctx.GetTintColor(), Rgb(223, 223, 223));
}

TEST(ScoreDrawContext, LineWidthFollowsTheZoomAndStacksRestoreTheDeviceContext) {
    RecordingDeviceContext dc;
    CScoreDrawContext ctx;
    ctx.zoom = 1.0;
    ctx.BeginDraw(&dc, false);
    EXPECT_EQ(ctx.lineWidth, 1);
    // Setting the zoom is followed by a new BeginDraw, which is where the width is brought up to
    // date.
    ctx.zoom = 10.0;
    ctx.BeginDraw(&dc, true);
    EXPECT_EQ(ctx.lineWidth, 6);
    EXPECT_TRUE(ctx.IsPrinting());

    // Taken after BeginDraw, so the pops are measured against the tools the drawing started with.
    const Pen before = dc.GetPen();
    const Brush brushBefore = dc.GetBrush();
    ctx.PushColors(kDrawActiveStaff, 2);
    EXPECT_EQ(dc.GetPen(), (Pen{PenStyle::Solid, 0, Rgb(0, 204, 0)}));
    EXPECT_EQ(dc.GetBrush().color, Rgb(0, 204, 0));
    EXPECT_EQ(dc.GetTextColor(), Rgb(0, 204, 0));
    ctx.PushPen(Rgb(1, 1, 1), 3, PenStyle::Dash);
    ctx.PushRasterOp(RasterOp::XorPen);
    EXPECT_EQ(dc.GetRop2(), RasterOp::XorPen);
    // Undone in reverse order: the dashed pen lies above the one PushColors selected, and each pop
    // uncovers the tool beneath.
    ctx.PopRasterOps(1);
    ctx.PopPens(1);
    ctx.PopColors(1);
    EXPECT_EQ(dc.GetPen(), before);
    EXPECT_EQ(dc.GetBrush(), brushBefore);
    EXPECT_EQ(dc.GetTextColor(), 0u);
    EXPECT_EQ(dc.GetRop2(), RasterOp::CopyPen);
    // Pops past the bottom are ignored rather than corrupting the device context.
    dc.Clear();
    // The single colour entry is already gone, so both of these pops are surplus.
    ctx.PopColors(2);
    EXPECT_TRUE(dc.Calls().empty());
}

// Heights are the staff space times a factor per font over 75, in whole numbers: 74 x 480 / 75 =
// 473.6 gives 473, and 74 x 120 / 75 = 118.4 gives 118.
TEST(ScoreFontSet, HeightsFallbacksAndCaching) {
    RecordingDeviceContext dc;
    CScoreFontSet fonts;
    fonts.SetDC(&dc, 74);
    EXPECT_EQ(fonts.Describe(0).height, 473);
    EXPECT_EQ(fonts.Describe(0).faceName, "Tavrin11");
    EXPECT_EQ(fonts.Describe(3).height, 118);
    EXPECT_EQ(fonts.Describe(3).faceName, "Arial");
    EXPECT_EQ(fonts.Describe(2).height, 74 * 240 / 75);
    EXPECT_EQ(fonts.Describe(11).height, 74 * 160 / 75);
    // Without a document: 6 and 7 use font 3, 5, 8, 9 and 10 use font 1.
    EXPECT_EQ(fonts.Describe(6), fonts.Describe(3));
    EXPECT_EQ(fonts.Describe(7), fonts.Describe(3));
    for (int n : {5, 8, 9, 10})
        EXPECT_EQ(fonts.Describe(n), fonts.Describe(1));
    EXPECT_EQ(dc.GetBkMode(), BkMode::Transparent);
    EXPECT_EQ(dc.GetTextAlign(), static_cast<unsigned>(kAlignBaseline));

    // Selecting a font creates it. Created fonts survive a SetDC with the same staff space, but a
    // new space discards them, because their heights no longer fit.
    fonts.SelectFont(0);
    fonts.SelectFont(4);
    EXPECT_TRUE(fonts.IsCreated(0));
    EXPECT_TRUE(fonts.IsCreated(4));
    fonts.SetDC(&dc, 74);
    EXPECT_TRUE(fonts.IsCreated(0));
    fonts.SetDC(&dc, 75);
    EXPECT_FALSE(fonts.IsCreated(0));
    EXPECT_FALSE(fonts.IsCreated(4));
    fonts.SelectFont(0);
    EXPECT_EQ(dc.GetFont()->Desc().height, 480);
}

#include "services/PropertyStore.h"

TEST(ScoreDrawContext, BeginDrawLoadsTheColourTableFromTheProgramPreferences) {
    IPropertiesOwner program;
    program.BeginPreferences();
    program.AddDword(1552, false, Rgb(1, 2, 3));
    program.AddDword(1555, false, Rgb(10, 20, 30));
    program.AddDword(1566, false, Rgb(250, 250, 240));
    IPropertiesOwner* before = GetProgramOwner();
    SetProgramOwner(&program);
    RecordingDeviceContext dc;
    CScoreDrawContext ctx;
    ctx.BeginDraw(&dc, false);
    // The owner is global and program is local to this test, so it is put back at once. The checks
    // below then also show that the colours were copied during BeginDraw and are not looked up
    // later.
    SetProgramOwner(before);
    EXPECT_EQ(ctx.DefaultColor(), Rgb(1, 2, 3));
    EXPECT_EQ(ctx.GetColor(1, kDrawActiveStaff), Rgb(10, 20, 30));
    EXPECT_EQ(ctx.SlotColor(kSlotPageBackground), Rgb(250, 250, 240));
    // Slots whose preference is not defined keep their defaults.
    EXPECT_EQ(ctx.SlotColor(kSlotSelected), Rgb(128, 128, 64));
}

TEST(ScoreFontSet, TextSymbolFontsComeFromTheDocumentPreferences) {
    IPropertiesOwner document;
    document.BeginPreferences();
    document.AddString(8268, false, "Arial"); // Dynamics
    document.AddBool(8269, false, true);
    document.AddBool(8270, false, false);
    document.AddBool(8271, false, true);
    document.AddInt(8272, false, 125);
    CScoreDrawContext ctx;
    RecordingDeviceContext dc;
    ctx.fontSet.SetDC(&dc, 30);
    // The document may arrive after SetDC, as here, or before it, as in the next test; Describe
    // reflects both.
    ctx.SetDocument(&document);
    FontDesc d = ctx.fontSet.Describe(8);
    EXPECT_EQ(d.faceName, "Arial");
    // The stored size is a percentage of the base height: 30 x 160 / 75 = 64, and 125 percent of
    // that is 80.
    EXPECT_EQ(d.height, 125 * (30 * 160 / 75) / 100);
    EXPECT_EQ(d.weight, FontDesc::kWeightBold);
    EXPECT_EQ(d.italic, 0);
    EXPECT_EQ(d.underline, 1);
    // A row the document does not define falls back to the plain font of its base.
    EXPECT_EQ(ctx.fontSet.Describe(6).height, 30 * 120 / 75);
}

TEST(ScoreFontSet, ExtremeSizesFromAFileDoNotOverflow) {
    IPropertiesOwner document;
    document.BeginPreferences();
    document.AddString(8280, false, "Arial"); // Tempo
    document.AddBool(8281, false, false);
    document.AddBool(8282, false, false);
    document.AddBool(8283, false, false);
    // The percentage alone fills the 32-bit range, so multiplying it by the base height in 32 bits
    // would overflow before any limit could apply.
    document.AddInt(8284, false, INT32_MAX);
    CScoreDrawContext ctx;
    RecordingDeviceContext dc;
    ctx.SetDocument(&document);
    ctx.fontSet.SetDC(&dc, 40);
    // Held to the one font-height limit the text blocks use too.
    EXPECT_EQ(ctx.fontSet.Describe(5).height, render::kMaxFontHeight);
    ctx.fontSet.SetDC(&dc, INT32_MAX);
    EXPECT_EQ(ctx.fontSet.Describe(0).height, render::kMaxFontHeight);
    // The limit works on both sides: a negative staff space keeps its sign and stops at the
    // negative limit.
    ctx.fontSet.SetDC(&dc, INT32_MIN);
    EXPECT_EQ(ctx.fontSet.Describe(3).height, -render::kMaxFontHeight);
    EXPECT_EQ(ctx.fontSet.Describe(5).height, -render::kMaxFontHeight);
    // Nothing overflows here, since 1048576 x 480 still fits in 32 bits. The result, 6710886, is
    // held back by the limit alone.
    ctx.fontSet.SetDC(&dc, 1 << 20);
    EXPECT_EQ(ctx.fontSet.Describe(0).height, render::kMaxFontHeight);
}
