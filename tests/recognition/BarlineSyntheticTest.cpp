// Barlines, systems and measures on synthetic pages with barlines drawn at known places.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/Barlines.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace recognition;
using bvtest::Connector;
using bvtest::SynthPage;

namespace {

class BarlinePage {
public:
    explicit BarlinePage(SynthPage layout)
        : layout_(std::move(layout)), page_(bvtest::DrawSynthPage(layout_)),
          endsWithBarline_(layout_.staves.size()) {}
    void EndsWithBarline(int stave) { endsWithBarline_[stave] = true; }

    void Ink(int left, int top, int right, int bottom) {
        for (int y = std::max(top, 0); y < std::min(bottom, layout_.height); ++y)
            for (int x = std::max(left, 0); x < std::min(right, layout_.width); ++x)
                images::GetImageRow(page_.get(), y)[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    int Top(int stave, int x) const { return layout_.FirstRow(stave, 0, x); }
    int Bottom(int stave, int x) const { return layout_.FirstRow(stave, 4, x) + layout_.thickness; }
    // A vertical line of `width` columns from the top line to the bottom line of the stave.
    void Bar(int stave, int x, int width) { Ink(x, Top(stave, x), x + width, Bottom(stave, x)); }
    // The two dots of a repeat sign, in the second and third spaces, their left edge at x.
    void Dots(int stave, int x) {
        const int d = layout_.spacing / 2;
        for (double space : {1.5, 2.5}) {
            const int cy =
                static_cast<int>(std::lround(layout_.LineY(stave, 0, x) + space * layout_.spacing));
            for (int y = cy - d / 2; y <= cy + d / 2; ++y)
                for (int xx = x; xx <= x + d; ++xx)
                    if (std::hypot(xx - (x + d / 2.0), y - cy) <= d / 2.0)
                        Ink(xx, y, xx + 1, y + 1);
        }
    }
    const SynthPage& Layout() const { return layout_; }

    // Runs every stage; the recogniser holds the barline tables, `lines` the measures.
    std::unique_ptr<CPageRecognizer> Recognise(std::unique_ptr<CPageMeasureLines>* lines) {
        // Lines of music end with a barline; the last line of a line's block is taken as that one.
        for (int s = 0; s < static_cast<int>(layout_.staves.size()); ++s)
            if (!endsWithBarline_[s])
                Bar(s, layout_.staves[s].right - 3, 3);
        int staves = 0;
        auto recognizer = bvtest::Recognise(page_.get(), &staves);
        EXPECT_EQ(staves, static_cast<int>(layout_.staves.size()));
        *lines = std::make_unique<CPageMeasureLines>(recognizer->PageRecord());
        EXPECT_EQ(FindBarlinesAndMeasures(*recognizer, **lines), 1);
        return recognizer;
    }

private:
    SynthPage layout_;
    bvtest::PagePtr page_;
    std::vector<bool> endsWithBarline_;
};

// The column edges of a line after its left edge, in page x, with their styles.
std::vector<std::pair<int, std::string>> Cuts(const CPageMeasureLines& lines, int line) {
    std::vector<std::pair<int, std::string>> cuts;
    const auto& l = lines.Line(line);
    for (size_t k = 1; k < l.barlines.size(); ++k)
        cuts.push_back({l.left + l.barlines[k].x, BarlineStyleName(l.barlines[k].style)});
    return cuts;
}

void ExpectCuts(const CPageMeasureLines& lines, int line,
                const std::vector<std::pair<int, std::string>>& expected, int tolerance) {
    const auto cuts = Cuts(lines, line);
    ASSERT_EQ(cuts.size(), expected.size()) << "line " << line;
    for (size_t k = 0; k < cuts.size(); ++k) {
        EXPECT_NEAR(cuts[k].first, expected[k].first, tolerance) << "line " << line << " cut " << k;
        EXPECT_EQ(cuts[k].second, expected[k].second) << "line " << line << " cut " << k;
    }
}

TEST(SyntheticBarlines, ThinThickDoubleAndRepeatBarlinesWithTheirKinds) {
    BarlinePage page(bvtest::LetterPage(300, 4, 1, Connector::None));
    const SynthPage& layout = page.Layout();
    const int right = layout.staves[0].right;
    const int thick = 12;
    // Stave 0: thin barlines. Stave 1: a double barline. Stave 2: a final barline at the end.
    // Stave 3: a repeat start and a repeat end.
    page.Bar(0, 800, 3);
    page.Bar(0, 1500, 3);
    page.Bar(1, 900, 3);
    page.Bar(1, 912, 3);
    page.Bar(2, 1100, 3);
    page.Bar(2, right - thick - 9, 3);
    page.Bar(2, right - thick, thick);
    page.EndsWithBarline(2);
    page.Bar(3, 700, thick);
    page.Bar(3, 700 + thick + 6, 3);
    page.Dots(3, 700 + thick + 6 + 3 + 5);
    page.Bar(3, 1600, 3);
    page.Bar(3, 1600 + 9, thick);
    page.Dots(3, 1600 - 5 - layout.spacing / 2);
    std::unique_ptr<CPageMeasureLines> lines;
    const auto recognizer = page.Recognise(&lines);
    ASSERT_EQ(lines->CountLines(), 4);
    const int tol = layout.spacing;
    ExpectCuts(*lines, 0, {{800, "single"}, {1500, "single"}, {right, "single"}}, tol);
    ExpectCuts(*lines, 1, {{900, "double"}, {right, "single"}}, tol);
    ExpectCuts(*lines, 2, {{1100, "single"}, {right, "final"}}, 2 * tol);
    ExpectCuts(*lines, 3, {{700, "repeat-start"}, {1600, "repeat-end"}, {right, "single"}}, tol);
}

TEST(SyntheticBarlines, StemsNotesAndClefStrokesAreNoBarlines) {
    BarlinePage page(bvtest::LetterPage(300, 3, 1, Connector::None));
    const SynthPage& layout = page.Layout();
    const int sp = layout.spacing;
    const int left = layout.staves[0].left;
    const int right = layout.staves[0].right;
    // A stem whose ink runs on beyond the stave, a stem with its head below the stave and one from a head
    // on the bottom line up to the top line.
    page.Ink(600, page.Top(0, 600) - 3 * sp, 603, page.Bottom(0, 600));
    page.Bar(0, 1200, 3);
    page.Ink(900, page.Top(1, 900) + sp / 2, 903, page.Bottom(1, 900) + sp / 2);
    page.Ink(900 - sp, page.Bottom(1, 900), 903, page.Bottom(1, 900) + sp * 3 / 4);
    page.Ink(1300, page.Top(1, 1300) + sp / 2, 1303, page.Bottom(1, 1300));
    page.Ink(1300 - sp, page.Bottom(1, 1300) - sp / 2, 1303, page.Bottom(1, 1300));
    // A full-height stroke in the clef area.
    page.Bar(2, left + sp, 3);
    page.Bar(2, 1000, 3);
    std::unique_ptr<CPageMeasureLines> lines;
    const auto recognizer = page.Recognise(&lines);
    ASSERT_EQ(lines->CountLines(), 3);
    ExpectCuts(*lines, 0, {{1200, "single"}, {right, "single"}}, sp);
    ExpectCuts(*lines, 1, {{right, "single"}}, sp);
    ExpectCuts(*lines, 2, {{1000, "single"}, {right, "single"}}, sp);
}

TEST(SyntheticBarlines, ASystemAgreesOnItsBarlines) {
    SynthPage layout = bvtest::LetterPage(300, 3, 3, Connector::Barline);
    BarlinePage page(layout);
    const int sp = layout.spacing;
    const int right = layout.staves[0].right;
    for (int s = 0; s < 3; ++s)
        page.Bar(s, 700, 3);
    page.Bar(1, 1200, 3); // in one stave of three: dropped
    page.Bar(0, 1700, 3); // in two of three: completed in the third
    page.Bar(2, 1700, 3);
    std::unique_ptr<CPageMeasureLines> lines;
    const auto recognizer = page.Recognise(&lines);
    ASSERT_EQ(lines->CountLines(), 1);
    ASSERT_EQ(lines->CountLineStaves(0), 3);
    ExpectCuts(*lines, 0, {{700, "single"}, {1700, "single"}, {right, "single"}}, sp);
    // Every stave's block holds the same barlines, the completed one included.
    const int count = recognizer->Barlines().Block(0)[0];
    for (int s = 1; s < 3; ++s) {
        int16_t* block = recognizer->Barlines().Block(s);
        ASSERT_EQ(block[0], count) << "stave " << s;
        bool at1700 = false;
        for (int e = 1; e < count; ++e)
            at1700 |= std::abs(BlockEntry(block, e)[0] - 1700) < sp;
        EXPECT_TRUE(at1700) << "stave " << s;
    }
}

// A bracket joins its staves; staves without a connector stay unmarked. (Braces: engraved pages.)
TEST(SyntheticBarlines, BracketsJoinTheirStaves) {
    for (Connector connector : {Connector::Bracket, Connector::None}) {
        BarlinePage page(bvtest::LetterPage(300, 4, 2, connector));
        std::unique_ptr<CPageMeasureLines> lines;
        const auto recognizer = page.Recognise(&lines);
        const TPageRecord& record = recognizer->PageRecord();
        for (int s = 0; s < 4; ++s) {
            const int expected = connector == Connector::None ? 0 : (s % 2 == 0 ? 4 : 8);
            EXPECT_EQ(record.staves[s].reserved3 & 12, expected) << "stave " << s;
            EXPECT_EQ(record.staves[s].reserved5, 0) << "stave " << s;
        }
    }
}

TEST(SyntheticBarlines, APageWithoutStavesOrBarlinesEndsCleanly) {
    SynthPage layout = bvtest::LetterPage(300, 2, 1, Connector::None);
    BarlinePage page(layout);
    std::unique_ptr<CPageMeasureLines> lines;
    const auto recognizer = page.Recognise(&lines);
    for (int g = 0; g < lines->CountLines(); ++g)
        EXPECT_EQ(Cuts(*lines, g).size(), 1u) << "line " << g;
    CPageRecognizer empty;
    EXPECT_EQ(empty.GetBarlines(), 0);
}

// A blank page of 64 x 64 pixels (at the given resolution, none when 0) for the line measures.
struct BlankPage {
    explicit BlankPage(int dpi = 0) {
        header.biBitCount = 1;
        header.biWidth = 64;
        header.biHeight = 64;
        // The page model truncates the resolution it reads back from pixels per metre.
        if (dpi > 0)
            header.biXPelsPerMeter = static_cast<int32_t>(std::ceil(dpi / 0.0254));
        recognizer.SetPageImage(&header, bits.data());
    }
    BlankPage(const BlankPage&) = delete;
    BlankPage& operator=(const BlankPage&) = delete;

    images::TBitmapInfoHeader header{};
    std::vector<uint8_t> bits = std::vector<uint8_t>(8 * 64);
    CPageRecognizer recognizer;
};

// The column profile of a line over 40 columns: `core` columns at full height from 20 - core / 2, with
// `left` and `right` shoulder columns beside them.
std::vector<int16_t> LineProfile(int core, int left, int right, int16_t full, int16_t shoulder) {
    std::vector<int16_t> profile(40, 0);
    const int start = 20 - core / 2;
    for (int i = start - left; i < start + core + right; ++i)
        profile[static_cast<size_t>(i)] = (i < start || i >= start + core) ? shoulder : full;
    return profile;
}

// The page box the profiles stand for: columns 100 to 140.
TShortRect ProfileBox() {
    TShortRect box;
    SetShortRect(&box, 100, 0, 140, 64);
    return box;
}

// The width rules of a line through a stave, at a line unit of 4: thin below 2 units, thick below 4, and
// no barline past that or when the line spreads too much (1.5 units) between its core and its threshold.
TEST(SyntheticBarlines, ThinThickAndThroughLineWidthBoundaries) {
    BlankPage blank;
    CPageRecognizer& recognizer = blank.recognizer;
    ASSERT_EQ(recognizer.LineUnit(), 4);

    constexpr int kFull = 100, kThreshold = 50, kShoulder = 60; // the shoulder is under full - 2 units
    struct Case {
        int core, left, right; // columns at full height, and shoulders beside them
        int through;           // the measure of a line through the stave (width the core and the spread)
        int classified;        // the classification by the width at the threshold
    } cases[] = {
        {7, 0, 0, kBarThin, kBarThin},
        {8, 0, 0, kBarThick, kBarThick},
        {15, 0, 0, kBarThick, kBarThick},
        {16, 0, 0, 0, 0},
        {6, 1, 1, kBarThin, kBarThick},
        {8, 3, 2, kBarThick, kBarThick},
        {8, 3, 3, 0, 0},
        {4, 0, 5, kBarThin, kBarThick},
        {4, 3, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "core " << c.core << " shoulders " << c.left << "+" << c.right);
        std::vector<int16_t> profile = LineProfile(c.core, c.left, c.right, kFull, kShoulder);
        const int start = 20 - c.core / 2;
        const TShortRect box = ProfileBox();
        int x = -1, width = -1;
        EXPECT_EQ(
            recognizer.BarlineStage().MeasureThroughLine(box, profile.data(), kThreshold, kFull, &x, &width),
            c.through);
        EXPECT_EQ(x, 100 + start);
        if (c.through != 0) {
            EXPECT_EQ(width, (2 * c.core + c.left + c.right) / 2);
        }
        EXPECT_EQ(recognizer.BarlineStage().ClassifyLineWidth(box, profile.data(), kThreshold, kFull),
                  c.classified);
    }
}

} // namespace

// The line across a system's staves: thin up to 2 units (4 pixels below a unit of 2), a block past
// max(unit, 3) + 4 units; at 192 dpi and below the run takes in columns a sixteenth under the threshold
// (47 of 50).
TEST(SyntheticBarlines, SystemLineWidthBoundaries) {
    constexpr int kThreshold = 50, kFull = 100;
    struct Case {
        int dpi;
        int core, shoulders; // columns at full height, and shoulder columns on each side
        int kind, width;
        int16_t shoulder = 48; // the shoulders' height, under the threshold
    } cases[] = {
        {300, 8, 0, kBarThin, 8},      {300, 9, 0, kBarThick, 9},    {300, 20, 0, kBarThick, 20},
        {300, 21, 0, kBarTooWide, 21}, {300, 6, 1, kBarThin, 6},     {150, 4, 0, kBarThin, 4},
        {150, 5, 0, kBarThick, 5},     {150, 11, 0, kBarThick, 11},  {150, 12, 0, kBarTooWide, 12},
        {150, 3, 1, kBarThick, 5},     {150, 3, 1, kBarThin, 3, 46}, {150, 3, 1, kBarThick, 5, 47},
        {192, 6, 1, kBarThick, 8},     {193, 6, 1, kBarThin, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, core " << c.core << " shoulders " << c.shoulders
                                        << " of " << c.shoulder);
        BlankPage blank(c.dpi);
        std::vector<int16_t> profile = LineProfile(c.core, c.shoulders, c.shoulders, kFull, c.shoulder);
        const int start = 20 - c.core / 2;
        int x = -1, width = -1;
        EXPECT_EQ(blank.recognizer.BarlineStage().MeasureSystemLine(ProfileBox(), profile.data(), kThreshold,
                                                                    &x, &width),
                  c.kind);
        EXPECT_EQ(width, c.width);
        // A line wider than its core took its shoulders in.
        EXPECT_EQ(x, 100 + start - (c.width > c.core ? c.shoulders : 0));
    }
}
