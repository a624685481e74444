/*
 * Checks what the drawing context's glyph and text methods write without comparing images: a
 * recording device context keeps the calls, and the tests compare their text, position, alignment
 * and font with expected values. The fixture ties the font set to that device at a fixed line
 * spacing, which fixes the offsets in pixels. Recorded calls pile up until they are cleared, so a
 * test that looks at several drawers in turn clears them in between. Many expected codes are
 * looked up through render::GlyphCode, the others are written out.
 */
#include "platform/RecordingDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/ScoreDrawContext.h"

#include <functional>
#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr int kScale = 20; // line spacing; the music font's height is 20 x 480 / 75 = 128

class GlyphDrawers : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.BeginDraw(&dc, false);
        ctx.fontSet.SetDC(&dc, kScale);
        // Forgets whatever the setup recorded, so a test sees only the calls it makes itself.
        dc.Clear();
    }
    // The TextOut calls, each as "x y align [codes]" for short expectations.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const RecordedCall& c : dc.CallsOf("TextOut")) {
            std::string codes;
            // Read as unsigned, because a code above 7F in a signed char would be widened to a
            // negative number and print as more than two digits.
            for (unsigned char ch : c.text) {
                char buf[4];
                std::snprintf(buf, sizeof buf, codes.empty() ? "%02X" : " %02X", ch);
                codes += buf;
            }
            out.push_back(std::to_string(c.args[0]) + " " + std::to_string(c.args[1]) + " " +
                          std::to_string(c.align) + " " + c.fontFace + "/" + std::to_string(c.fontHeight) +
                          " [" + codes + "]");
        }
        return out;
    }
    RecordingDeviceContext dc;
    CScoreDrawContext ctx;
};

// Gives the code in the two-digit form that Texts() writes, so that it can be pasted into an
// expected string.
std::string Code(int glyph) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", render::GlyphCode(glyph));
    return buf;
}

} // namespace

TEST_F(GlyphDrawers, ExamplesOfTheGlyphTable) {
    // Sharp and natural bits together are no accidental.
    ctx.DrawAccidentalGlyph(100, 200, 0x88, true);
    ctx.DrawSmallAccidentalGlyph(100, 200, 0x88, true);
    EXPECT_TRUE(Texts().empty());

    // Rest 2 is written one line spacing higher than asked, at 200 - 20 = 180, while rest 3 stays
    // at 200.
    ctx.DrawRestGlyph(100, 200, 2);
    ctx.DrawRestGlyph(100, 200, 3);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"100 180 24 Tavrin11/128 [" + Code(44) + "]",
                                                 "100 200 24 Tavrin11/128 [" + Code(45) + "]"}));
    dc.Clear();

    // Both directions move the flag down by three line spacings, 200 + 3 x 20 = 260; they differ
    // in glyph and alignment.
    ctx.DrawFlagGlyph(100, 200, 3, false);
    ctx.DrawFlagGlyph(100, 200, 3, true);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"100 260 24 Tavrin11/128 [" + Code(16) + "]",
                                                 "100 260 8 Tavrin11/128 [" + Code(21) + "]"}));
    dc.Clear();

    ctx.DrawClefGlyph(3, false, 100, 200);
    ctx.DrawClefGlyph(5, true, 100, 200);
    EXPECT_TRUE(Texts().empty());

    // With a lower number of 0 a single sign is written, one line spacing down at 220, in place of
    // two rows of digits.
    ctx.DrawTimeSignatureGlyphs(100, 200, 2, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"100 220 30 Tavrin11/128 [" + Code(42) + "]"}));
}

TEST_F(GlyphDrawers, EachDrawerWritesItsGlyphAtItsOffset) {
    struct Case {
        std::function<void(CScoreDrawContext&)> draw;
        std::string expected;
    };
    const std::string f = " Tavrin11/128 [";
    // Offsets scale with the line spacing of 20: the dot lies 0.3 of it lower, at 206, and rest 4
    // one and a half of it, at 230. Where a notehead's flags are set, its last argument is added
    // to x, so 2 gives 102 for the normal head and 3 gives 103 for the small one.
    const std::vector<Case> cases = {
        {[](auto& c) { c.DrawNoteheadGlyph(100, 200, 0, false, false, 2); }, "100 211 24" + f + "4D]"},
        {[](auto& c) { c.DrawNoteheadGlyph(100, 200, 0, true, true, 2); }, "102 211 26" + f + "4F]"},
        {[](auto& c) { c.DrawNoteheadGlyph(100, 200, 3, false, false, 2); },
         "100 211 24" + f + Code(141) + "]"},
        {[](auto& c) { c.DrawLongNoteheadGlyph(100, 200, 1, false); }, "95 216 24" + f + "45]"},
        {[](auto& c) { c.DrawLongNoteheadGlyph(100, 200, 2, true); }, "105 211 26" + f + "44]"},
        {[](auto& c) { c.DrawSmallNoteheadGlyph(100, 200, true, 3); }, "103 205 26" + f + Code(88) + "]"},
        {[](auto& c) { c.DrawSmallFlagGlyph(100, 200, 2, true); }, "100 200 24" + f + Code(125) + "]"},
        {[](auto& c) { c.DrawSmallFlagGlyph(100, 200, 4, false); }, "100 200 24" + f + Code(126) + "]"},
        {[](auto& c) { c.DrawTremoloGlyph(100, 200, 2, true); }, "100 250 14" + f + Code(75) + "]"},
        {[](auto& c) { c.DrawTremoloGlyph(100, 200, 2, false); }, "100 150 6" + f + Code(75) + "]"},
        {[](auto& c) { c.DrawClefGlyph(10, true, 100, 200); }, "120 200 24" + f + Code(122) + "]"},
        {[](auto& c) { c.DrawClefGlyph(4, false, 100, 200); }, "100 200 24" + f + Code(26) + "]"},
        {[](auto& c) { c.DrawDotGlyph(100, 200); }, "100 206 30" + f + "42]"},
        {[](auto& c) { c.DrawAccidentalGlyph(100, 200, 0x24, true); }, "100 200 26" + f + Code(36) + "]"},
        {[](auto& c) { c.DrawAccidentalGlyph(100, 200, 0xC0, false); }, "100 200 30" + f + Code(33) + "]"},
        {[](auto& c) { c.DrawSmallAccidentalGlyph(100, 200, 0x0C, true); },
         "100 200 26" + f + Code(104) + "]"},
        {[](auto& c) { c.DrawRestGlyph(100, 200, 4); }, "100 230 24" + f + Code(46) + "]"},
        {[](auto& c) { c.DrawRestGlyph(100, 200, 5); }, "100 220 24" + f + Code(47) + "]"},
        {[](auto& c) { c.DrawRestGlyph(100, 200, 9); }, "100 240 24" + f + Code(51) + "]"},
        {[](auto& c) { c.DrawArticulationGlyph(100, 200, 3, false); }, "100 200 30" + f + Code(55) + "]"},
        {[](auto& c) { c.DrawArticulationGlyph(100, 200, 9, true); }, "100 200 30" + f + Code(68) + "]"},
        {[](auto& c) { c.DrawTrillGlyph(100, 200, 0x20); }, "100 210 24" + f + Code(72) + "]"},
        {[](auto& c) { c.DrawPedalGlyph(100, 200, 1); }, "100 220 24" + f + Code(115) + "]"},
        {[](auto& c) { c.DrawRehearsalGlyph(100, 200, 3, true); }, "100 220 24" + f + Code(132) + "]"},
        {[](auto& c) { c.DrawRehearsalGlyph(100, 200, 3, false); }, "100 220 24" + f + Code(108) + "]"},
        {[](auto& c) { c.DrawMultiRestGlyph(100, 200); }, "100 215 30" + f + Code(91) + "]"},
        {[](auto& c) { c.DrawBracketHookGlyph(false, 100, 200); }, "100 200 24" + f + Code(93) + "]"},
        {[](auto& c) { c.DrawTimeSignatureGlyphs(100, 200, 4, 0); }, "100 220 30" + f + Code(41) + "]"},
    };
    // Comparing with a list of one string also proves that the drawer writes exactly once.
    // Printing the expected string tells which case failed.
    for (const Case& c : cases) {
        dc.Clear();
        c.draw(ctx);
        EXPECT_EQ(Texts(), std::vector<std::string>{c.expected}) << c.expected;
    }
}

TEST_F(GlyphDrawers, KindsOutsideTheTablesWriteNothing) {
    ctx.DrawRestGlyph(1, 1, 0);
    ctx.DrawRestGlyph(1, 1, 10);
    ctx.DrawFlagGlyph(1, 1, 0, false);
    ctx.DrawFlagGlyph(1, 1, 6, true);
    ctx.DrawArticulationGlyph(1, 1, 10, true);
    ctx.DrawLongNoteheadGlyph(1, 1, 3, false);
    ctx.DrawPedalGlyph(1, 1, 2);
    ctx.DrawRehearsalGlyph(1, 1, 10, false);
    ctx.DrawTremoloGlyph(1, 1, 5, false);
    // The words have gaps at the low end too: dynamics 2 and tempo change 5 write nothing, though
    // 12 and 9 are valid kinds.
    ctx.DrawDynamicText(1, 1, 2);
    ctx.DrawTempoWord(1, 1, 10);
    ctx.DrawTempoChangeWord(1, 1, 5);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(GlyphDrawers, TimeSignatureNumbersAndWavesAndTheMetronomeMark) {
    // The upper number stays at the given y and the lower one goes two line spacings down, 200 +
    // 40 = 240. Both digits of 12 are written as one string.
    ctx.DrawTimeSignatureGlyphs(100, 200, 12, 8);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"100 200 30 Tavrin11/128 [31 32]", "100 240 30 Tavrin11/128 [38]"}));

    // The trill wave: n = (length + w/2) / w copies as one string.
    dc.Clear();
    // The width depends on the selected font, so the music font has to be chosen before measuring.
    ctx.fontSet.SelectFont(0);
    const int w = dc.GetTextExtent(std::string(1, static_cast<char>(render::GlyphCode(94)))).cx;
    ASSERT_GT(w, 0);
    // With a width of 8 the length is 3 x 8 + 4 = 28, and (28 + 4) / 8 = 4 copies: half a glyph
    // over is rounded up.
    ctx.DrawTrillWave(100, 200, 3 * w + w / 2);
    auto texts = dc.CallsOf("TextOut");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, std::string(4, static_cast<char>(render::GlyphCode(94))));

    // The arpeggio wave fills top..bottom from below, right-aligned, and an arrow adds a triangle.
    dc.Clear();
    ctx.DrawArpeggioWave(300, 100, 200, true);
    texts = dc.CallsOf("TextOut");
    ASSERT_GE(texts.size(), 2u);
    for (const auto& t : texts) {
        EXPECT_EQ(t.args[0], 300);
        EXPECT_EQ(t.align, static_cast<unsigned>(kAlignRight | kAlignBaseline));
    }
    // Device y grows downwards, so the first copy written, the lowest, has the largest y.
    EXPECT_GT(texts.front().args[1], texts.back().args[1]);
    EXPECT_EQ(dc.CallsOf("Polygon").size(), 1u);

    // Metronome: eighth note with one dot writes note, flag, dot, then the number in font 2.
    dc.Clear();
    ctx.DrawMetronomeMark(100, 200, 5, 1, 96);
    texts = dc.CallsOf("TextOut");
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "\x3E");
    EXPECT_EQ(texts[1].text, "\x46");
    EXPECT_EQ(texts[2].text, "\x42");
    EXPECT_EQ(texts[3].text, " = 96  ");
    EXPECT_EQ(texts[3].fontFace, "Times New Roman");
    // The text font's height comes from the line spacing as well: 20 x 240 / 75 = 64, half that of
    // the music font.
    EXPECT_EQ(texts[3].fontHeight, kScale * 240 / 75);
    // Note, flag and dot follow each other left to right; the flag's top meets the stem's top.
    EXPECT_LT(texts[0].args[0], texts[1].args[0]);
    EXPECT_LT(texts[1].args[0], texts[2].args[0]);
    EXPECT_LT(texts[2].args[0], texts[3].args[0]);
    GlyphMetrics note, flag;
    // The mark ends with its number in the text font, so the music font is selected again before
    // its glyphs are measured.
    ctx.fontSet.SelectFont(0);
    ASSERT_TRUE(dc.GetGlyphMetrics(0x3E, note));
    ASSERT_TRUE(dc.GetGlyphMetrics(0x46, flag));
    // Taking originY from the baseline gives the top edge of a glyph, which has to be the same for
    // the note and the flag.
    EXPECT_EQ(texts[0].args[1] - note.originY, texts[1].args[1] - flag.originY);

    // A half note has no flag; value 255 writes only the number.
    dc.Clear();
    // Two strings are left, the note and the number, as there is no dot either.
    ctx.DrawMetronomeMark(100, 200, 3, 0, 60);
    EXPECT_EQ(dc.CallsOf("TextOut").size(), 2u);
    dc.Clear();
    ctx.DrawMetronomeMark(100, 200, 255, 0, 60);
    EXPECT_EQ(dc.CallsOf("TextOut").size(), 1u);
}

TEST_F(GlyphDrawers, TextDrawersWriteTheirWordsInTheirFonts) {
    ctx.DrawDynamicText(10, 100, 12);
    ctx.DrawTempoWord(10, 100, 6);
    ctx.DrawTempoChangeWord(10, 100, 9);
    ctx.DrawHairpinWord(10, 100, false);
    ctx.DrawOttavaText(10, 100, false);
    ctx.DrawToCoda(10, 100);
    auto t = dc.CallsOf("TextOut");
    // Six calls give seven strings, because DrawToCoda writes its words and its sign separately.
    ASSERT_EQ(t.size(), 7u);
    // Without a document the dynamics and tempo fonts fall back to font 1.
    EXPECT_EQ(t[0].ToString(), "TextOut 10 110 align=24 Times New Roman/42 #000000 [73 66 7A]");
    EXPECT_EQ(t[1].text, "Allegretto");
    EXPECT_EQ(t[2].text, "rit.");
    EXPECT_EQ(t[3].text, "decrescendo");
    EXPECT_EQ(t[4].text, "8vb");
    // The ottava text, like the dynamics, is written half a line spacing lower than asked: 100 +
    // 10 = 110.
    EXPECT_EQ(t[4].args, (std::vector<int>{10, 110}));
    // The words and the sign share the point 10, 100 and differ in alignment and font.
    EXPECT_EQ(t[5].ToString(), "TextOut 10 100 align=26 Times New Roman/42 #000000 [54 6F 20 43 6F 64 61]");
    EXPECT_EQ(t[6].ToString(), "TextOut 10 100 align=24 Tavrin11/128 #000000 [20 " + Code(117) + "]");
}

TEST_F(GlyphDrawers, NothingIsDrawnWithoutADeviceContext) {
    // Takes the device away that SetUp() had set. The recording must still be empty at the end, so
    // EndDraw() may not record anything either, and pushing and popping colours has to work
    // without a device.
    ctx.EndDraw();
    ctx.PushColors(0, 1);
    ctx.DrawNoteheadGlyph(1, 1, 0, false, false, 1);
    ctx.DrawMetronomeMark(1, 1, 4, 0, 60);
    ctx.DrawArpeggioWave(1, 1, 50, true);
    ctx.DrawTextLeft(1, 1, 3, "x");
    ctx.PopColors(1);
    EXPECT_TRUE(dc.Calls().empty());
}
