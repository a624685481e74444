// The sign passes on small hand-made pages: the taken-area eraser's painting and staff bands, the sign
// recogniser's profile runs and candidate joins, the dynamics recogniser's choice among its symbols, the
// rest classifier's whole and half rests, the wavy-line test and the clean-up of tenuto marks beside rests.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PendingStems.h"
#include "recognition/symbols/DynamicsRecognizer.h"
#include "recognition/symbols/RestRecognizer.h"
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignRecognizer.h"
#include "recognition/symbols/TakenAreaEraser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace recognition;

namespace {

// A bottom-up 1-bit bitmap, ink a clear bit, with its run images.
class Bitmap {
public:
    Bitmap(int width, int height) {
        header = RleHeaderFor(width, height);
        bits.assign(header.size, 0xFF);
        rle.Init(&header, &sixth, &unit);
    }
    bool Ink(int x, int y) const {
        return !(bits[static_cast<size_t>(header.height - 1 - y) * header.stride + (x >> 3)] &
                 (0x80 >> (x & 7)));
    }
    void SetInk(int x, int y) {
        bits[static_cast<size_t>(header.height - 1 - y) * header.stride + (x >> 3)] &=
            static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    void Fill(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                SetInk(x, y);
    }
    int CountInk(int left, int top, int right, int bottom) const {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += Ink(x, y);
        return n;
    }
    void Build() { rle.Rebuild(header, bits.data()); }

    TRleImageHeader header;
    std::vector<uint8_t> bits;
    int16_t sixth = 50, unit = 4;
    CRleImage rle;
};

// One level stave: lines at top + k * spacing from x = left to right, sampled at both ends.
TPageRecord OneStave(int left, int right, int top, int spacing, int lineInk) {
    TPageRecord page;
    page.staveCount = 1;
    TStaveRecord& s = page.staves[0];
    s.left = left;
    s.right = right;
    s.spacing = spacing;
    s.lineWeight = lineInk;
    s.sampleCount = 2;
    for (int k = 0; k < 2; ++k) {
        s.samples[k].x = k == 0 ? left : right;
        for (int line = 0; line < 5; ++line)
            s.samples[k].y[line] = top + line * spacing;
    }
    return page;
}

// --- the taken-area eraser -----------------------------------------------------------------------------

TEST(TakenAreaEraser, PaintsRectanglesClippedToThePage) {
    Bitmap page(64, 40);
    page.Fill(0, 0, 64, 40);
    TPageRecord none;
    CTakenAreaEraser eraser;
    eraser.Init(page.header, page.bits.data(), none, 3);
    eraser.SetPaintAll(true);
    eraser.EraseRect({10, 5, 10, 20}); // no width
    EXPECT_EQ(page.CountInk(0, 0, 64, 40), 64 * 40);
    eraser.EraseRect({60, 5, 90, 7}); // beyond the right edge: up to the last column
    EXPECT_EQ(page.CountInk(60, 5, 64, 7), 0);
    EXPECT_EQ(page.CountInk(0, 5, 60, 7), 60 * 2);
    eraser.EraseRect({3, 10, 13, 11}); // inside one byte boundary and across it
    EXPECT_EQ(page.CountInk(3, 10, 13, 11), 0);
    EXPECT_TRUE(page.Ink(2, 10));
    EXPECT_TRUE(page.Ink(13, 10));
}

TEST(TakenAreaEraser, StaffLinesComeBackAsBandsAndArePassedOverWithoutPaintAll) {
    const int t = 15; // line ink: three pixels a line, so a band reaches one row either side
    Bitmap page(200, 80);
    TPageRecord staves = OneStave(20, 180, 20, 10, t);
    page.Fill(0, 0, 200, 80);
    CTakenAreaEraser eraser;
    eraser.Init(page.header, page.bits.data(), staves, 3);
    ASSERT_EQ(eraser.Bands().size(), 5u * 8u);
    EXPECT_EQ(eraser.ChunkWidth(), 20 - 2);
    // Without paint-all, a row through a line keeps the line's band and loses the rest.
    eraser.EraseRowSpan(30, 0, 200);
    EXPECT_EQ(page.CountInk(20, 30, 180, 31), 160);
    EXPECT_EQ(page.CountInk(0, 30, 20, 31) + page.CountInk(180, 30, 200, 31), 0);
    // With paint-all everything goes; the lines come back as bands of 2 * (t / 10) + 1 rows.
    eraser.SetPaintAll(true);
    eraser.EraseRect({0, 0, 200, 80});
    EXPECT_EQ(page.CountInk(0, 0, 200, 80), 0);
    eraser.RedrawStaffLines();
    for (int line = 0; line < 5; ++line) {
        const int y = 20 + 10 * line;
        EXPECT_EQ(page.CountInk(20, y - 1, 180, y + 2), 160 * 3) << line;
        EXPECT_EQ(page.CountInk(20, y + 2, 180, y + 8), 0) << line;
    }
}

TEST(TakenAreaEraser, QuadrilateralFollowsItsSlantedEdges) {
    Bitmap page(64, 64);
    page.Fill(0, 0, 64, 64);
    TPageRecord none;
    CTakenAreaEraser eraser;
    eraser.Init(page.header, page.bits.data(), none, 3);
    eraser.SetPaintAll(true);
    // A band rising from rows 20-30 at x 10 to rows 10-20 at x 50.
    eraser.EraseQuadrilateral(10, 20, 30, 50, 10, 20);
    EXPECT_FALSE(page.Ink(12, 25));
    EXPECT_FALSE(page.Ink(48, 15));
    EXPECT_TRUE(page.Ink(48, 27)); // below the lower edge at the right
    EXPECT_TRUE(page.Ink(12, 12)); // above the upper edge at the left
    EXPECT_TRUE(page.Ink(9, 25));
    EXPECT_TRUE(page.Ink(50, 15));
}

// --- the sign recogniser's cuts --------------------------------------------------------------------------

TEST(SignRecognizer, ProfileRunsStartAboveAndEndBelowTheThreshold) {
    struct Case {
        std::vector<int16_t> profile;
        int threshold;
        int start, end, resume;
    } cases[] = {
        {{0, 1, 2, 2, 1, 0, 3}, 1, 2, 5, 5}, // values equal to the threshold neither start nor end a run
        {{0, 0, 0}, 1, -1, 3, 3},            // no run
        {{0, 2, 3, 4}, 1, 1, 3, 4},          // a run that reaches the end stops at n - 1
        {{5, 4, 6, 1, 7}, 4, 0, 3, 3},       // 4 is the threshold: it does not end the run
    };
    for (const Case& c : cases) {
        const TProfileRun run =
            FindProfileRun(0, static_cast<int>(c.profile.size()), 0, c.threshold, c.profile.data());
        EXPECT_EQ(run.start, c.start);
        EXPECT_EQ(run.end, c.end);
        EXPECT_EQ(run.resume, c.resume);
    }
}

TEST(SignRecognizer, CandidatesJoinWhenACornerTouchesNotWhenTheyCross) {
    Bitmap page(100, 100);
    page.Build();
    TPageRecord none;
    CSignRecognizer signs(&page.rle, nullptr, &none, nullptr, nullptr);
    signs.AddCandidate({10, 10, 20, 20});
    signs.AddCandidate({20, 20, 30, 30}); // corner on corner
    ASSERT_EQ(signs.Candidates().size(), 1u);
    EXPECT_EQ(signs.Candidates()[0].right, 30);
    signs.AddCandidate({50, 40, 54, 70}); // a plus sign: no corner inside the other box
    signs.AddCandidate({40, 50, 64, 54});
    EXPECT_EQ(signs.Candidates().size(), 3u);
    signs.AddCandidate({25, 5, 60, 12}); // swallows the first, which then reaches nothing more
    ASSERT_EQ(signs.Candidates().size(), 3u);
}

TEST(SignRecognizer, AColumnStartsOnlyAtARiseOfFourPixels) {
    for (const int rise : {3, 4}) {
        Bitmap page(120, 60);
        page.Fill(30, 10, 40, 10 + rise); // a block `rise` rows high
        page.Build();
        TPageRecord none;
        CSignRecognizer signs(&page.rle, nullptr, &none, nullptr, nullptr);
        signs.SplitRegionColumns({0, 0, 120, 60}, 30);
        EXPECT_EQ(signs.Candidates().size(), rise >= 4 ? 1u : 0u) << rise;
    }
}

// The regions beside the staves stop at the outer lines' ink: the first white row under a stave's bottom
// line and the last one over the next stave's top line belong to the region between them, the lines' own
// rows do not (a stem from the stave onto a mark below it would join them to the mark).
TEST(SignRecognizer, RegionsBesideTheStavesStopAtTheOuterLinesInk) {
    for (const int thickness : {3, 5}) {
        SCOPED_TRACE(thickness);
        bvtest::SynthPage layout = bvtest::LetterPage(300, 2, 1, bvtest::Connector::None);
        layout.thickness = thickness;
        auto page = bvtest::DrawSynthPage(layout);
        int staves = 0;
        auto recognizer = bvtest::Recognise(page.get(), &staves);
        ASSERT_EQ(staves, 2);
        // The barline stage measures the lines' ink.
        CPageMeasureLines lines(recognizer->PageRecord());
        ASSERT_TRUE(FindBarlinesAndMeasures(*recognizer, lines));
        CSignRecognizer signs(&recognizer->Rle(), &recognizer->PageStage(), &recognizer->PageRecord(),
                              nullptr, nullptr);
        signs.SetFlags(CSignRecognizer::kBetweenStaves);
        ASSERT_EQ(signs.RegionCount(), 5);
        const int x = layout.staves[0].left; // the staves are level
        auto firstInk = [&](int stave, int line) { return layout.FirstRow(stave, line, x); };
        TShortRect region;
        int window = 0;
        ASSERT_TRUE(signs.Region(0, &region, &window));
        EXPECT_EQ(region.top, 0);
        EXPECT_EQ(region.bottom, firstInk(0, 0)); // bottoms are exclusive
        ASSERT_TRUE(signs.Region(2, &region, &window));
        EXPECT_EQ(region.top, firstInk(0, 4) + thickness);
        EXPECT_EQ(region.bottom, firstInk(1, 0));
        ASSERT_TRUE(signs.Region(4, &region, &window));
        EXPECT_EQ(region.top, firstInk(1, 4) + thickness);
        EXPECT_FALSE(signs.Region(1, &region, &window)); // the regions around the staves are off
    }
}

// --- the dynamics recogniser's choice ------------------------------------------------------------------

class FixedScore : public CDynamicSymbol {
public:
    explicit FixedScore(int score) : CDynamicSymbol(16510, {}, 80), score_(score) {}
    int Recognize(const TLocBox&, int, CDynamicsRecognizer*) override { return score_; }

private:
    int score_;
};

// A page with one stave and a solid mark two spaces square just below it, and a localizer whose symbols the
// test sets.
struct MarkPage {
    MarkPage() : page(400, 200), staves(OneStave(20, 380, 20, 10, 10)) {
        page.Fill(100, 70, 120, 90);
        page.Build();
    }
    Bitmap page;
    TPageRecord staves;
};

TEST(DynamicsRecognizer, TheLowestScoreUnderEightyWinsAndTiesKeepTheEarlierSymbol) {
    struct Case {
        std::vector<int> scores; // for the symbols in the recogniser's order
        bool pedals;
        int winner; // -1 none
    } cases[] = {
        {{-1, -1, -1, -1, -1, -1, -1, -1, 80, -1, -1, -1, -1, -1, -1}, false, -1}, // 80 never wins
        {{-1, -1, -1, -1, -1, -1, -1, -1, 79, -1, -1, -1, -1, -1, -1}, false, 8},
        {{-1, -1, 30, -1, -1, -1, 30, -1, -1, -1, -1, -1, -1, -1, -1}, false, 2}, // a tie: the earlier
        {{-1, -1, -1, -1, -1, -1, 40, -1, -1, -1, -1, -1, -1, 10, -1}, false, 6}, // pedals off
        {{-1, -1, -1, -1, -1, -1, 40, -1, -1, -1, -1, -1, -1, 10, -1}, true, 13},
    };
    for (const Case& c : cases) {
        MarkPage m;
        CLocalizer localizer;
        CDynamicsRecognizer dynamics(&m.page.rle, &m.staves, nullptr, 0, &localizer);
        std::vector<std::unique_ptr<FixedScore>> symbols;
        for (int i = 0; i < CDynamicsRecognizer::kSymbols; ++i) {
            symbols.push_back(std::make_unique<FixedScore>(c.scores[i]));
            dynamics.SetSymbol(i, symbols.back().get());
        }
        dynamics.SetPedals(c.pedals);
        std::vector<int16_t> buffer(512);
        dynamics.SetBuffer(buffer.data(), static_cast<int>(buffer.size()));
        TLocBox box{95, 65, 125, 95};
        EXPECT_EQ(dynamics.RecognizeCandidate(&box, 0), c.winner >= 0);
        for (int i = 0; i < CDynamicsRecognizer::kSymbols; ++i)
            EXPECT_EQ(symbols[i]->GetCount(), i == c.winner ? 1 : 0) << i;
        if (c.winner >= 0) {
            EXPECT_EQ(box.left, 100);
            EXPECT_EQ(box.top, 70);
        }
    }
}

// An sfz is 2.8 spaces wide and scored against its letters set apart, 2.8 spaces high, or kerned as engravers
// set them, from 2 spaces high like its f.
TEST(DynamicSFZ, TheLettersApartOrKernedWithinTheSizeGates) {
    const int apart[7] = {285, 158, 34, 11, 0, 2, 900};
    const int kerned[7] = {250, 95, 39, 12, 0, 3, 900};
    const int fp[7] = {241, 73, 60, 19, 0, 4, 900};
    struct Case {
        const int* features;
        int width, height; // pixels, 10 to the space
        bool accepted;
    } cases[] = {
        {apart, 40, 28, true},   {apart, 40, 27, false}, {kerned, 32, 25, true},  {kerned, 28, 25, true},
        {kerned, 27, 25, false}, {kerned, 32, 20, true}, {kerned, 32, 19, false}, {fp, 32, 25, false},
    };
    MarkPage m;
    CLocalizer localizer;
    CDynamicsRecognizer dynamics(&m.page.rle, &m.staves, nullptr, 0, &localizer);
    CDynamicSFZ sfz;
    for (const Case& c : cases) {
        dynamics.SetFeatures(c.features);
        const TLocBox box{100, 60, 100 + c.width, 60 + c.height};
        const int score = sfz.Recognize(box, 0, &dynamics);
        EXPECT_EQ(score >= 0, c.accepted) << c.features[0] << " " << c.width << "x" << c.height;
        if (c.accepted) {
            EXPECT_LE(score, 20);
        }
    }
}

TEST(DynamicsRecognizer, ABoxInsideOneTriedBeforeIsRefusedAtOnce) {
    MarkPage m;
    CLocalizer localizer;
    std::vector<int16_t> buffer(512);
    CDynamicsRecognizer dynamics(&m.page.rle, &m.staves, buffer.data(), 512, &localizer);
    TLocBox box{95, 65, 125, 95};
    EXPECT_FALSE(dynamics.RecognizeCandidate(&box, 0));
    ASSERT_EQ(dynamics.TriedBoxes().size(), 1u);
    TLocBox inside{101, 71, 110, 80};
    EXPECT_FALSE(dynamics.RecognizeCandidate(&inside, 0));
    EXPECT_EQ(dynamics.TriedBoxes().size(), 1u);
}

TEST(DynamicsRecognizer, ABoxAcrossTheBottomLineIsNeverFitted) {
    Bitmap page(400, 200);
    const TPageRecord staves = OneStave(20, 380, 20, 10, 10);
    page.Fill(100, 50, 120, 75); // through line 5 at row 60
    page.Build();
    CLocalizer localizer;
    std::vector<int16_t> buffer(512);
    CDynamicsRecognizer dynamics(&page.rle, &staves, buffer.data(), 512, &localizer);
    TLocBox box{100, 50, 120, 75};
    EXPECT_FALSE(dynamics.FitBox(&box, 0));
}

// A mark below the stave with a stroke coming down onto its top-left corner. A stem as thin as a fifth of a
// space is neither climbed nor kept when the candidate starts with it; a thicker stroke is climbed up into
// the stave and the box fails. A thin tip shorter than half a space is the mark's own.
TEST(DynamicsRecognizer, TheTopStopsAtAThinStemAboveTheMark) {
    const struct {
        int width, from; // the stroke's width and top row
        int candidateTop;
        int fittedTop; // -1: not fitted
    } cases[] = {{3, 70, 130, 130}, {4, 70, 130, 130},  {5, 70, 130, -1},   {8, 70, 130, -1},
                 {4, 70, 103, 130}, {4, 120, 120, 130}, {4, 121, 121, 121}, {8, 70, 103, -1}};
    for (const auto& c : cases) {
        Bitmap page(400, 240);
        const TPageRecord staves = OneStave(20, 380, 20, 20, 10);
        for (int line = 0; line < 5; ++line)
            page.Fill(20, 20 + 20 * line, 380, 22 + 20 * line);
        page.Fill(100, c.from, 100 + c.width, 131); // the stroke, onto the mark
        page.Fill(100, 130, 140, 170);              // the mark
        page.Build();
        CLocalizer localizer;
        std::vector<int16_t> buffer(512);
        CDynamicsRecognizer dynamics(&page.rle, &staves, buffer.data(), 512, &localizer);
        TLocBox box{100, c.candidateTop, 140, 170};
        EXPECT_EQ(dynamics.FitBox(&box, 0), c.fittedTop >= 0) << c.width << " " << c.from;
        if (c.fittedTop >= 0) {
            EXPECT_EQ(box.top, c.fittedTop) << c.width << " " << c.from;
        }
    }
}

// A stem coming down beside a mark's top is not the mark's ink: the mark's features are those of the mark
// alone.
TEST(DynamicsRecognizer, AStemBesideTheMarkStaysOutOfItsFeatures) {
    int features[2][7] = {};
    for (int withStem = 0; withStem < 2; ++withStem) {
        Bitmap page(400, 240);
        const TPageRecord staves = OneStave(20, 380, 20, 20, 10);
        page.Fill(110, 130, 140, 170); // the mark, with a foot reaching left under the stem
        page.Fill(100, 160, 110, 170);
        if (withStem)
            page.Fill(100, 70, 104, 140);
        page.Build();
        CLocalizer localizer;
        std::vector<int16_t> buffer(512);
        CDynamicsRecognizer dynamics(&page.rle, &staves, buffer.data(), 512, &localizer);
        TLocBox box{100, 130, 140, 170};
        ASSERT_TRUE(dynamics.FitBox(&box, 0)) << withStem;
        EXPECT_EQ(box.top, 130);
        dynamics.ComputeFeatures(box);
        for (int k = 1; k <= 7; ++k)
            features[withStem][k - 1] = dynamics.Feature(k);
    }
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(features[1][k], features[0][k]) << "F" << k + 1;
}

// A pedal-down mark below the stave, 3.2 spaces wide and 2 high: a tall stem at its left, a bar across it
// and, from the row `open` on, ink only right of its middle. The first row open from the left past the
// middle must lie within 0.2 spaces of the bottom; a mark with no such row passes.
TEST(PedalPed, TheRowOpenFromTheLeftMustLieNearTheBottom) {
    const struct {
        int open;
        bool accepted;
    } cases[] = {{181, true}, {177, true}, {171, false}};
    for (const auto& c : cases) {
        Bitmap page(400, 240);
        const TPageRecord staves = OneStave(20, 380, 20, 20, 10);
        page.Fill(100, 140, 108, c.open);                // the stem
        page.Fill(100, c.open - 9, 165, c.open);         // the bar
        page.Fill(140, std::min(c.open, 181), 165, 181); // the right part below the opening
        page.Build();
        CLocalizer localizer;
        std::vector<int16_t> buffer(512);
        CDynamicsRecognizer dynamics(&page.rle, &staves, buffer.data(), 512, &localizer);
        const int features[7] = {278, 167, 25, 13, 0, 5, page.CountInk(100, 140, 165, 181)};
        dynamics.SetFeatures(features);
        CPedalPed ped;
        EXPECT_EQ(ped.Recognize({100, 140, 164, 180}, 0, &dynamics), c.accepted ? 0 : -1) << c.open;
    }
}

// A pedal-down mark whose tallest column stands in its right part (the ascender of an engraved d): the mark
// needs a stroke in its first third reaching three quarters of that column.
TEST(PedalPed, TheFirstThirdNeedsAStrokeNearTheTallestColumn) {
    const struct {
        int stemTop; // the left stroke's top row; the tallest column is 41 rows high
        bool accepted;
    } cases[] = {{140, true}, {145, true}, {150, true}, {151, false}};
    for (const auto& c : cases) {
        Bitmap page(400, 240);
        const TPageRecord staves = OneStave(20, 380, 20, 20, 10);
        page.Fill(100, c.stemTop, 108, 181); // the left stroke
        page.Fill(100, 172, 165, 181);       // the bar
        page.Fill(150, 140, 154, 181);       // the tall column on the right
        page.Build();
        CLocalizer localizer;
        std::vector<int16_t> buffer(512);
        CDynamicsRecognizer dynamics(&page.rle, &staves, buffer.data(), 512, &localizer);
        const int features[7] = {278, 167, 25, 13, 0, 5, page.CountInk(100, 140, 165, 181)};
        dynamics.SetFeatures(features);
        CPedalPed ped;
        EXPECT_EQ(ped.Recognize({100, 140, 164, 180}, 0, &dynamics), c.accepted ? 0 : -1) << c.stemTop;
    }
}

// --- rests ------------------------------------------------------------------------------------------------

TEST(RestRecognizer, WholeAndHalfRestsAreToldApartByTheirLine) {
    const int s = 20;
    struct Case {
        int top;  // the block's top row
        int rows; // its height
        int kind; // 0 refused
    } cases[] = {
        {60, 13, 2}, // hanging from the second line (row 60), 0.65 spaces high
        {67, 13, 3}, // sitting on the third line (row 80)
        {81, 18, 0}, // filling the space between the third and fourth lines: a line above and below
    };
    for (const Case& c : cases) {
        Bitmap page(300, 200);
        const TPageRecord staves = OneStave(20, 280, 40, s, 10);
        for (int line = 0; line < 5; ++line)
            page.Fill(20, 40 + line * s - 1, 280, 40 + line * s + 1);
        page.Fill(100, c.top, 130, c.top + c.rows); // 1.5 spaces wide
        page.Build();
        std::vector<int16_t> buffer(512);
        CRestRecognizer rests(&page.rle, &staves, buffer.data(), 512);
        TLocBox box{100, c.top, 130, c.top + c.rows};
        const TLocBox given = box;
        int kind = 0, score = 0;
        EXPECT_EQ(rests.Recognize(&box, 0, &kind, &score), c.kind != 0) << c.top;
        EXPECT_EQ(kind, c.kind) << c.top;
        if (c.kind) {
            EXPECT_EQ(box.left, given.left);
            EXPECT_EQ(box.bottom, given.bottom);
        }
        EXPECT_FALSE(rests.Recognize(&box, 36, &kind, &score)); // no such stave
    }
}

// --- the wavy-line test ----------------------------------------------------------------------------------

TEST(WavyLine, ArpeggioLinesPassStraightAndLongWavesDoNot) {
    const double s = 20;
    struct Case {
        double period; // in staff spaces; 0 a straight line
        double height; // in staff spaces
        bool accepted;
    } cases[] = {{0.8, 5, true}, {0, 5, false}, {2, 6, false}, {0.8, 0.3, false}};
    for (const Case& c : cases) {
        bvtest::SynthPage layout = bvtest::LetterPage(300, 1, 1, bvtest::Connector::None);
        auto page = bvtest::DrawSynthPage(layout);
        const int x0 = 1200, top = 1500;
        const int rows = static_cast<int>(c.height * s);
        for (int y = 0; y < rows; ++y) {
            const double swing = c.period > 0 ? 4 * std::sin(2 * M_PI * y / (c.period * s)) : 0;
            const int x = x0 + static_cast<int>(std::lround(swing));
            for (int k = 0; k < 4; ++k)
                images::GetImageRow(page.get(), top + y)[(x + k) >> 3] &=
                    static_cast<uint8_t>(~(0x80 >> ((x + k) & 7)));
        }
        auto recognizer = bvtest::Recognise(page.get());
        std::vector<int16_t> buffer(4096);
        TLocRect box{x0 - 6, top, x0 + 10, top + rows};
        EXPECT_EQ(recognizer->PageStage().TestWavyLine(&box, buffer.data(), static_cast<int>(buffer.size()),
                                                       static_cast<int>(s)),
                  c.accepted ? 1 : 0)
            << c.period << " " << c.height;
    }
}

// --- the whole notes of the second pass --------------------------------------------------------------

// A localizer over a real page whose note-stage checks record what they see of the page.
class ProbeLocalizer : public CLocalizer {
public:
    using CLocalizer::CLocalizer;
    void RefreshStemData(int step) override {
        refreshes.push_back(step);
        CLocalizer::RefreshStemData(step);
    }
    void CheckNoteHeads(CLocStem& stem, int, int) override {
        sawInk.push_back(probe::Ink(*Rle(), probe_.first, probe_.second));
        if (stem.stemBox.left == failingLeft)
            throw CLocExc_BadStaveParams();
    }
    // The drawn heads are boxes without ink and the stave was never set up for the note stage, which
    // has no working buffers for the dots on it: fitting heads and finding dots are the localizer's own
    // tests'.
    void RefineHeads(CLocStem&, int) override {}
    bool FindSmallBlob(int, const TShortRect&, int, int, int*) override { return false; }
    bool IsInGuitarTablature(const TShortRect& box) const override { return box.left >= tablatureLeft; }
    void RenumberForInsertedStem(int stave, int index, int) override { renumbered.push_back({stave, index}); }
    void Probe(int x, int y) { probe_ = {x, y}; }

    std::vector<int> refreshes;
    std::vector<bool> sawInk;
    std::vector<std::pair<int, int>> renumbered;
    int failingLeft = -1;
    int tablatureLeft = 1 << 20;

private:
    std::pair<int, int> probe_;
};

CLocStem StemAtLeft(CLocalizer* localizer, int left, int top) {
    CLocStem stem;
    stem.Reset(localizer);
    stem.valid = 1;
    stem.stemBox = {left, top, left + 3, top + 60};
    return stem;
}

TEST(PendingStems, WholeNotesAreExaminedOnThePrintedPageAndTakeTheirPlaceAmongTheStems) {
    bvtest::SynthPage layout = bvtest::LetterPage(300, 1, 1, bvtest::Connector::None);
    // A rest's ink, which the taken-area stage erases.
    layout.blocks.push_back({1000, 1000, 1012, 1030});
    auto page = bvtest::DrawSynthPage(layout);
    int staves = 0;
    auto recognizer = bvtest::Recognise(page.get(), &staves);
    ASSERT_EQ(staves, 1);
    ProbeLocalizer localizer(&recognizer->Rle(), &recognizer->PageRecord(), recognizer->NoteStageInputs());
    localizer.rests.AddRest(0, {1000, 1000, 1012, 1030}, 4);
    const int top = recognizer->PageRecord().staves[0].samples[0].y[0];
    CLocStave* stave = localizer.GetStave(0);
    stave->InsertStem(0, StemAtLeft(&localizer, 1500, top));
    stave->InsertStem(1, StemAtLeft(&localizer, 500, top));
    localizer.MarkTakenAreas();
    localizer.Probe(1005, 1015);
    ASSERT_FALSE(probe::Ink(recognizer->Rle(), 1005, 1015));

    CPendingStems pending(localizer);
    auto head = [&](int left, int position) {
        return TNoteReportEntry{left, top + 90, left + 40, top + 111, position};
    };
    EXPECT_FALSE(pending.AddNoteResults(0, {}));
    ASSERT_TRUE(pending.AddNoteResults(0, {head(900, 126)}));
    // A second head over the first: the same chord, one record.
    ASSERT_TRUE(pending.AddNoteResults(0, {head(905, 128), head(905, 126)}));
    ASSERT_TRUE(pending.AddNoteResults(0, {head(1800, 130)})); // throws in the check: dropped
    ASSERT_TRUE(pending.AddNoteResults(0, {head(2000, 130)})); // in a chord diagram: dropped
    EXPECT_EQ(pending.PendingCount(0), 3);
    localizer.failingLeft = 1800;
    localizer.tablatureLeft = 2000;
    EXPECT_EQ(pending.Commit(), 1);

    // The checks saw the rest's ink, the page is the erased one again after them.
    EXPECT_EQ(localizer.sawInk, (std::vector<bool>{true, true}));
    EXPECT_FALSE(probe::Ink(recognizer->Rle(), 1005, 1015));
    EXPECT_EQ(localizer.refreshes, (std::vector<int>{0, 1, 0, 1, 2}));
    // The chord goes between the stems, by decreasing left edge, and the beams' numbers move past it.
    ASSERT_EQ(stave->StemCount(), 3);
    EXPECT_EQ(stave->Stem(0).stemBox.left, 1500);
    const CLocStem& whole = stave->Stem(1);
    EXPECT_TRUE(whole.stemless);
    EXPECT_EQ(whole.NoteCount(), 2);
    EXPECT_TRUE(whole.HasPosition(126) && whole.HasPosition(128));
    EXPECT_EQ(stave->Stem(2).stemBox.left, 500);
    EXPECT_EQ(localizer.renumbered, (std::vector<std::pair<int, int>>{{0, 1}}));
}

// --- the clean-ups after the second pass ---------------------------------------------------------------

TEST(SecondSignPass, ATenutoBesideAnEighthRestIsCleared) {
    struct Case {
        int stemLeft;
        int restKind;
        bool cleared;
    } cases[] = {
        {95, 5, true},  // just left of the rest
        {60, 5, false}, // farther than half an open head
        {95, 4, false}, // a quarter rest
        {95, 6, true},  // a sixteenth rest
    };
    for (const Case& c : cases) {
        CLocalizer localizer;
        CLocStave* stave = localizer.GetStave(0);
        stave->Params().avg2 = 24;
        stave->Params().height = 80;
        CLocStem stem;
        stem.Reset(&localizer);
        stem.valid = 1;
        stem.stemBox = {c.stemLeft, 40, c.stemLeft + 3, 100};
        stem.marks = 0x200;
        stem.markBoxes[9] = {c.stemLeft + 2, 70, 104, 73};
        stave->InsertStem(0, stem);
        localizer.rests.AddRest(0, {100, 60, 112, 90}, c.restKind);
        localizer.ClearStemMarksNearRests();
        EXPECT_EQ(localizer.GetStem(0, 0).marks == 0, c.cleared) << c.stemLeft << " " << c.restKind;
    }
}

} // namespace

namespace {

TEST(SecondSignPass, AnAccentBelowGoesToTheStemOfTheStaveBelowWhenNearerToIt) {
    struct Case {
        int ownCentre; // y of the upper stem's centre; the accent's centre is at 193, the lower stem's at 250
        bool unmarkedFirst; // the lower stave's first (rightmost) stem, far to the right, lacks the mark
        bool upperKeeps;
    } cases[] = {{130, false, false}, {130, true, false}, {170, true, true}};
    for (const Case& c : cases) {
        CLocalizer localizer;
        for (int s = 0; s < 2; ++s)
            localizer.GetStave(s)->Params().avg2 = 24;
        auto stem = [&](int left, int centre, uint32_t marks, int box) {
            CLocStem r;
            r.Reset(&localizer);
            r.valid = 1;
            r.stemBox = {left, centre - 30, left + 3, centre + 30};
            r.marks = marks;
            if (marks)
                r.markBoxes[box] = {195, 190, 207, 196};
            return r;
        };
        localizer.GetStave(0)->InsertStem(0, stem(200, c.ownCentre, 0x20, 5));
        CLocStave* lower = localizer.GetStave(1);
        if (c.unmarkedFirst)
            lower->InsertStem(lower->StemCount(), stem(400, 250, 0, 0));
        lower->InsertStem(lower->StemCount(), stem(200, 250, 0x10, 4));
        localizer.CheckStemMarksAgainstNextStave();
        EXPECT_EQ((localizer.GetStem(0, 0).marks & 0x20) != 0, c.upperKeeps)
            << c.ownCentre << c.unmarkedFirst;
        EXPECT_EQ((localizer.GetStem(1, lower->StemCount() - 1).marks & 0x10) != 0, !c.upperKeeps);
    }
}

} // namespace
