// The chord diagram drawer: its sizes by unit mode, the fret number, the symbols of each string word, the
// barre bulge, defaults for an empty grid, and a reference render of a full diagram with its name.
#include "notation/GuitarChordChunk.h"
#include "platform/QtDeviceContext.h"
#include "platform/RecordingDeviceContext.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/GuitarChordChunkDrawer.h"
#include "score/HitRect.h"
#include "services/ZazStream.h"
#include "tests/support/ReferenceImage.h"

#include <gtest/gtest.h>

namespace {

platform::FontDesc ChordFont() {
    platform::FontDesc font;
    font.height = -13;
    font.weight = platform::FontDesc::kWeightBold;
    font.faceName = "Arial";
    return font;
}

// Six strings: x 3 2 0 1 0 with a first fret of `firstFret`.
CGuitarChordData OpenC(int firstFret = 1) {
    CGuitarChordData c;
    c.root = 1;
    c.grid = CGuitarChordData::kDefaultGrid;
    c.firstFret = static_cast<uint8_t>(firstFret);
    const uint16_t words[6] = {0x20, 0x13, 0x12, 0x10, 0x11, 0x10};
    for (int i = 0; i < 6; ++i)
        c.strings[size_t(i)] = words[i];
    return c;
}

std::vector<platform::RecordedCall> Draw(CGuitarChordData& chord, int32_t unitMode, int32_t size, double zoom,
                                         int kind = CGuitarChordChunkDrawer::kGridOnly) {
    platform::RecordingDeviceContext dc;
    CGuitarChordChunkDrawer drawer(&chord, "C", ChordFont(), 0x0000FF);
    drawer.unitMode = unitMode;
    drawer.Draw(&dc, 200, 300, size, zoom, nullptr, nullptr, 0, 0, 0, kind);
    return dc.Calls();
}

int Count(const std::vector<platform::RecordedCall>& calls, const std::string& op) {
    int n = 0;
    for (const auto& c : calls)
        n += c.op == op;
    return n;
}

TEST(GuitarChordDrawer, SizesFollowTheUnitMode) {
    CGuitarChordData chord = OpenC();
    CGuitarChordChunkDrawer drawer(&chord, "C", ChordFont(), 0);
    std::vector<int> strings, frets;
    drawer.unitMode = CGuitarChordChunkDrawer::kUnitsPlain;
    drawer.Draw(nullptr, 200, 300, 100, 100.0, &strings, &frets, 0, 0, 0, 0);
    EXPECT_EQ(strings, (std::vector<int>{155, 173, 191, 209, 227, 245}));
    EXPECT_EQ(frets, (std::vector<int>{220, 240, 260, 280, 300}));
    drawer.unitMode = CGuitarChordChunkDrawer::kUnitsCentimetre;
    drawer.Draw(nullptr, 0, 0, 100, 10.0, &strings, &frets, 0, 0, 0, 0);
    // 100 x 0.18 x 10 % x 72 / 2.54 = 51.02; the fret spacing 56.69.
    EXPECT_EQ(strings[1] - strings[0], 51);
    EXPECT_EQ(frets[1] - frets[0], 56);
    // Any other unit mode has no size at all.
    drawer.unitMode = 2;
    drawer.Draw(nullptr, 200, 300, 100, 100.0, &strings, &frets, 0, 0, 0, 0);
    EXPECT_EQ(strings, std::vector<int>(6, 200));
    EXPECT_EQ(frets, std::vector<int>(5, 300));
    EXPECT_EQ(drawer.S(1000.0), 0);
}

TEST(GuitarChordDrawer, StringWordsDrawDotsRingsAndCrosses) {
    CGuitarChordData chord = OpenC();
    const auto calls = Draw(chord, CGuitarChordChunkDrawer::kUnitsPlain, 100, 100.0);
    // Three dots and two rings: x 3 2 0 1 0.
    EXPECT_EQ(Count(calls, "Ellipse"), 5);
    // The cross of the muted string is two lines above the nut; grid lines are lines too.
    int above = 0;
    for (const auto& c : calls)
        if (c.op == "LineTo" && c.args.size() >= 4 && c.args[1] < 220 && c.args[3] < 220)
            ++above;
    EXPECT_EQ(above, 2);
    // No fret number at the first fret, no name for the grid alone.
    EXPECT_EQ(Count(calls, "TextOut"), 0);
}

TEST(GuitarChordDrawer, FretsPastTheDiagramAndBarresBeyondTheLastStringAreLeftOut) {
    CGuitarChordData chord = OpenC();
    chord.strings[1] = 0x17;   // a dot at fret 7 of a five-line grid
    chord.strings[2] = 0x0892; // a barre at fret 8
    chord.strings[4] = 0xF191; // a barre from string 4 "to" string 15: up to the last string
    const auto calls = Draw(chord, CGuitarChordChunkDrawer::kUnitsPlain, 100, 100.0);
    // Dots on strings 2 and 4, rings on 3 and 5; no dot for the fret past the grid.
    EXPECT_EQ(Count(calls, "Ellipse"), 4);
    std::vector<platform::RecordedCall> curves;
    for (const auto& c : calls)
        if (c.op == "PolyBezier")
            curves.push_back(c);
    ASSERT_FALSE(curves.empty());
    // The one barre drawn ends at the last string.
    EXPECT_EQ(curves.front().args[6], 155 + 5 * 18);
    EXPECT_EQ(curves.front().args[0], 155 + 4 * 18);
}

TEST(GuitarChordDrawer, FretNumberAndName) {
    CGuitarChordData fifthChord = OpenC(5);
    const auto fifth = Draw(fifthChord, CGuitarChordChunkDrawer::kUnitsPlain, 100, 100.0,
                            CGuitarChordChunkDrawer::kGridAndName);
    std::vector<platform::RecordedCall> texts;
    for (const auto& c : fifth)
        if (c.op == "TextOut")
            texts.push_back(c);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "5fr.");
    // Right of the grid (x = left + 5.5 strings), near the nut's level.
    EXPECT_EQ(texts[0].args[0], 155 + 99);
    EXPECT_NEAR(texts[0].args[1], 220, 20);
    EXPECT_EQ(texts[0].fontHeight, 38);
    EXPECT_EQ(texts[1].text, "C");
    EXPECT_EQ(texts[1].args[0], 155 + 45 + 1);
    EXPECT_EQ(texts[1].args[1], 220 - 30);
    // The name alone stands lower, below the place of the grid.
    const auto name = Draw(fifthChord, CGuitarChordChunkDrawer::kUnitsPlain, 100, 100.0,
                           CGuitarChordChunkDrawer::kNameOnly);
    ASSERT_EQ(Count(name, "TextOut"), 1);
    EXPECT_EQ(Count(name, "Rectangle") + Count(name, "LineTo") + Count(name, "Ellipse"), 0);
}

TEST(GuitarChordDrawer, ALongBarreBulgesByAQuarterOfItsLength) {
    CGuitarChordData chord = OpenC();
    chord.strings[0] = 0x5292; // barre from string 0 to 5 at fret 2
    // size 100 at 111.2 %: string spacing 20, fret spacing 22.
    const auto calls = Draw(chord, CGuitarChordChunkDrawer::kUnitsPlain, 100, 111.2);
    std::vector<platform::RecordedCall> curves;
    for (const auto& c : calls)
        if (c.op == "PolyBezier")
            curves.push_back(c);
    ASSERT_EQ(curves.size(), 5u);
    const int left = 200 - 50;
    const int top = 300 - 22 * 4;
    const int yf = top + 2 * 22 - 11;
    EXPECT_EQ(curves[0].args,
              (std::vector<int>{left, yf, left + 33, yf - 25, left + 100 - 33, yf - 25, left + 100, yf}));
    EXPECT_EQ(curves[4].args[3], yf - 25 - 4);
    EXPECT_EQ(curves[4].args[2], left + 33 + 4);
}

// A record without counts is drawn as six strings and five frets and keeps these counts, so that its hit
// rectangle covers the grid where it is drawn.
TEST(GuitarChordDrawer, AnEmptyGridDrawsAsSixStringsAndFiveFretsAndKeepsThem) {
    CGuitarChordData chord;
    const auto calls = Draw(chord, CGuitarChordChunkDrawer::kUnitsPlain, 100, 100.0);
    // The nut, four fret lines and six strings, all one pixel wide.
    EXPECT_EQ(Count(calls, "Rectangle"), 1);
    EXPECT_EQ(Count(calls, "LineTo"), 4 + 6);
    EXPECT_EQ(chord.grid, CGuitarChordData::kDefaultGrid);

    // Only a missing count is given: a record with strings and no frets keeps its strings.
    CGuitarChordData four;
    four.SetCounts(4, 0);
    Draw(four, CGuitarChordChunkDrawer::kUnitsPlain, 100, 100.0);
    EXPECT_EQ(four.StringCount(), 4);
    EXPECT_EQ(four.RowCount(), CGuitarChordChunkDrawer::kDefaultFrets);

    // A chord symbol drawn from an empty record is then hit where a six-string diagram is, and saves it.
    CHitRectPool pool;
    CGuitarChordChunk empty(3);
    empty.SetChordData(CGuitarChordData{});
    CGuitarChordChunk full(4);
    CGuitarChordData counted;
    counted.grid = CGuitarChordData::kDefaultGrid;
    full.SetChordData(counted);
    Draw(empty.Chord(), CGuitarChordChunkDrawer::kUnitsCentimetre, 100, 100.0);
    std::vector<int32_t> hits;
    empty.AddHitRects(&pool, 0, 200, hits);
    full.AddHitRects(&pool, 0, 200, hits);
    ASSERT_EQ(hits.size(), 2u);
    const CHitRect& got = pool.Get(hits[0]);
    const CHitRect& want = pool.Get(hits[1]);
    EXPECT_GT(want.right - want.left, 0);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.bottom, want.bottom);
    CZazWriter w;
    empty.WriteZazBody(w, false);
    CGuitarChordChunk back(5);
    CZazReader r(w.Bytes());
    back.ReadBody(r);
    EXPECT_EQ(back.Chord().grid, CGuitarChordData::kDefaultGrid);
    EXPECT_TRUE(r.AtEnd());
}

TEST(GuitarChordDrawer, ASixStringDiagramMatchesTheReferenceImage) {
    platform::Bitmap bmp(460, 220, 0xFFFFFF);
    {
        platform::QtDeviceContext dc(bmp);
        CGuitarChordData barreF = OpenC();
        // F major, a barre at the first fret: 1 3 3 2 1 1.
        const uint16_t words[6] = {0x5191, 0x13, 0x13, 0x12, 0x11, 0x11};
        for (int i = 0; i < 6; ++i)
            barreF.strings[size_t(i)] = words[i];
        barreF.root = 4;
        CGuitarChordData high = barreF;
        high.firstFret = 5;
        high.root = 6;
        CGuitarChordData openC = OpenC();
        struct Diagram {
            CGuitarChordData* chord;
            const char* name;
            int x;
        };
        for (const Diagram& d :
             {Diagram{&openC, "C", 70}, Diagram{&barreF, "F", 200}, Diagram{&high, "Am", 330}}) {
            CGuitarChordChunkDrawer drawer(d.chord, d.name, ChordFont(), 0);
            drawer.unitMode = CGuitarChordChunkDrawer::kUnitsPlain;
            drawer.Draw(&dc, d.x, 190, 100, 100.0, nullptr, nullptr, 0, 0, 0,
                        CGuitarChordChunkDrawer::kGridAndName);
        }
    }
    const QImage got = bmp.Image().convertToFormat(QImage::Format_Grayscale8);
    // BV_WRITE_REFERENCE is set when the drawing changed on purpose: the new image becomes the reference.
    EXPECT_TRUE(bvtest::MatchesReferenceImage(got, "render/guitar-chords.png", "BV_WRITE_REFERENCE"));
    EXPECT_GT(bvtest::InkedPixels(got), 1500);
}

} // namespace
