/*
 * Records what the lyric drawing writes to a device context and compares the texts and positions
 * with hand-worked ones. The fixture opens a draw on a recording context and describes one lyric
 * line; each test then builds events with syllables, measures the syllables whose width matters,
 * clears the recording, draws, and reads the result back through Texts. The first two tests call
 * the painter directly with an event and its neighbours, while the last goes through hit
 * rectangles.
 */
#include "render/painters/LyricsPainter.h"
#include "notation/VerticalEventChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/ScoreDrawContext.h"
#include "render/TextBlock.h"
#include "score/HitRect.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

class LyricStyles : public ITextStyleFonts {
public:
    // StyleFont ignores its index, so both styles give the same font and a style choice can't
    // change a measured width.
    int StyleCount() const override { return 2; }
    FontDesc StyleFont(int) const override {
        FontDesc d;
        d.faceName = "Arial";
        d.height = -16;
        return d;
    }
};

class LyricsPainter : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.BeginDraw(&dc, false);
        ctx.fontSet.SetDC(&dc, 20);
        line.styles = &styles;
        line.lineEnd = 20000;
        // Verse 0 is written at y 1000 and verse 1 at 1300.
        line.verseY = [](int verse) { return 1000 + 300 * verse; };
    }
    // The texts written, with their x and y.
    std::vector<std::tuple<std::string, int, int>> Texts() const {
        std::vector<std::tuple<std::string, int, int>> out;
        for (const RecordedCall& c : dc.CallsOf("TextOut"))
            out.emplace_back(c.text, c.args[0], c.args[1]);
        return out;
    }

    // The order matters: members are destroyed in reverse, so dc outlives ctx and styles outlives
    // line, which hold the pointers given in SetUp.
    RecordingDeviceContext dc;
    CScoreDrawContext ctx;
    LyricStyles styles;
    CLyricLine line;
};

TEST_F(LyricsPainter, HyphenBetweenSyllablesOfAWordAndEditedVerseSkipped) {
    CVerticalEventChunk first(1);
    CVerticalEventChunk second(2);
    first.SetSyllable(CLyricSyllable("Hal", '-', 0), 0);
    first.SetSyllable(CLyricSyllable("two", ' ', 1), 1);
    second.SetSyllable(CLyricSyllable("le", ' ', 0), 0);
    MeasureVerticalEventSyllables(&dc, first, &styles);
    EXPECT_GT(first.GetSyllableWidth(0), 0);
    const CLyricEntry a{4000, &first};
    const CLyricEntry b{8000, &second};
    // Measuring used the same recorder, so it is emptied to leave the draw's own calls alone in
    // Texts.
    dc.Clear();
    DrawVerticalEventLyrics(ctx, a, nullptr, &b, line);
    auto texts = Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(std::get<0>(texts[0]), "Hal");
    EXPECT_EQ(std::get<1>(texts[0]), 4000);
    EXPECT_EQ(std::get<0>(texts[1]), "-");
    // Halfway between the two events' x: (4000 + 8000) / 2 = 6000. The width of "Hal" doesn't
    // enter into it.
    EXPECT_EQ(std::get<1>(texts[1]), 6000);
    EXPECT_EQ(std::get<0>(texts[2]), "two");

    first.SetEditedVerse(1);
    dc.Clear();
    DrawVerticalEventLyrics(ctx, a, nullptr, &b, line);
    // With verse 1 being edited, "two" is left out; "Hal" and its hyphen in verse 0 remain.
    EXPECT_EQ(Texts().size(), 2u);
}

TEST_F(LyricsPainter, ExtenderFillsUpToTheEvent) {
    CVerticalEventChunk word(1);
    CVerticalEventChunk held(2);
    word.SetSyllable(CLyricSyllable("sing", ' ', 0), 0);
    held.SetSyllable(CLyricSyllable("_", ' ', 0), 0);
    MeasureVerticalEventSyllables(&dc, word, &styles);
    const CLyricEntry a{4000, &word};
    const CLyricEntry b{12000, &held};
    dc.Clear();
    DrawVerticalEventLyrics(ctx, b, &a, nullptr, line);
    const auto texts = Texts();
    ASSERT_FALSE(texts.empty());
    // The word counts as centred on its event, so its right edge is half its measured width beyond
    // 4000. Without the measuring above there would be no real width to start from.
    const int start = 4000 + word.GetSyllableWidth(0) / 2;
    for (const auto& [text, x, y] : texts) {
        EXPECT_EQ(text, "_");
        EXPECT_GE(x, start);
        EXPECT_LE(x, 12000);
    }
}

// Through the line's hit rectangles: a vertical event's rectangle draws its syllables between its
// neighbours' events; a rectangle without a vertical event draws nothing and stands for no neighbour.
TEST_F(LyricsPainter, HitRectanglesDrawTheirEventsSyllables) {
    CVerticalEventChunk first(1);
    CVerticalEventChunk second(2);
    first.SetSyllable(CLyricSyllable("Hal", '-', 0), 0);
    second.SetSyllable(CLyricSyllable("le", ' ', 0), 0);
    MeasureVerticalEventSyllables(&dc, first, &styles);
    CHitRect a, b, other;
    a.chunk = &first;
    a.value = 4000;
    b.chunk = &second;
    b.value = 8000;
    using Text = std::tuple<std::string, int, int>;
    dc.Clear();
    a.DrawLyrics(ctx, nullptr, &b, line);
    auto texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    // The y is taken from the result itself, so this compares the text and the x.
    EXPECT_EQ(texts[0], (Text{"Hal", 4000, std::get<2>(texts[0])}));
    EXPECT_EQ(std::get<0>(texts[1]), "-");
    EXPECT_EQ(std::get<1>(texts[1]), 6000) << "halfway to the next event";
    dc.Clear();
    // The rectangle passed as the next one has no event, so the hyphen is placed against lineEnd:
    // (4000 + 20000) / 2 = 12000.
    a.DrawLyrics(ctx, nullptr, &other, line);
    texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(std::get<1>(texts[1]), 12000) << "halfway to the line's end";
    dc.Clear();
    other.DrawLyrics(ctx, &a, &b, line);
    EXPECT_TRUE(Texts().empty());
}

} // namespace
