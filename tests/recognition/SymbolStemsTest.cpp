// The stem passes on synthetic pages with exact truth, and the symbol driver's run, cancel and empty page.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/Barlines.h"
#include "recognition/symbols/PageScoreEmitter.h"
#include "services/ProgressTracker.h"

#include <gtest/gtest.h>

#include <vector>

using namespace recognition;
using bvtest::Connector;
using bvtest::SynthPage;

namespace {

struct FoundStem {
    int stave, left, top, right, bottom; // right and bottom exclusive
    bool upperBeam, lowerBeam;
};

// Runs every page stage up to and through the symbol stages and collects the stems (copies shared with a
// neighbouring stave once).
std::vector<FoundStem> StemsOf(const bvtest::PagePtr& page, int* result = nullptr) {
    int staves = 0;
    auto recognizer = bvtest::Recognise(page.get(), &staves);
    CPageMeasureLines lines(recognizer->PageRecord());
    if (staves > 0)
        FindBarlinesAndMeasures(*recognizer, lines);
    std::vector<FoundStem> stems;
    // The stems as the stem stages leave them: the note assembly later drops the stems without notes.
    recognizer->Localizer().afterStems = [&](const CLocalizer& localizer) {
        for (int s = 0; s < localizer.CountStaves(); ++s) {
            const CLocStave& stave = *localizer.FindStave(s);
            for (int i = 0; i < stave.StemCount(); ++i) {
                const CLocStem& stem = stave.Stem(i);
                if (stem.copied && s > 0)
                    continue;
                const TLocRect& b = stem.stemBox;
                stems.push_back({s, b.left, b.top, b.right, b.bottom, stem.endSegments[0].found != 0,
                                 stem.endSegments[1].found != 0});
            }
        }
    };
    const int r = recognizer->RecognizeSymbols(nullptr, nullptr);
    if (result)
        *result = r;
    return stems;
}

// Two lone staves, each closed by a barline, on a 300-dpi page.
SynthPage TwoStaves() {
    SynthPage layout;
    layout.staves = {{300, 150, 2400, false}, {1000, 150, 2400, false}};
    layout.systems = {{0, 0, Connector::None, true}, {1, 1, Connector::None, true}};
    return layout;
}

const FoundStem* StemAt(const std::vector<FoundStem>& stems, int left) {
    for (const FoundStem& stem : stems)
        if (std::abs(stem.left - left) <= 1)
            return &stem;
    return nullptr;
}

TEST(SymbolStems, StrokesTallerThanAStaffSpaceAreStems) {
    SynthPage layout = TwoStaves();
    const int s = layout.spacing;
    // Above the first stave, well apart: exactly one staff space tall, and one pixel taller.
    layout.blocks.push_back({600, 200, 603, 200 + s});
    layout.blocks.push_back({800, 200, 803, 200 + s + 1});
    const auto stems = StemsOf(bvtest::DrawSynthPage(layout));
    EXPECT_EQ(StemAt(stems, 600), nullptr);
    const FoundStem* taller = StemAt(stems, 800);
    ASSERT_NE(taller, nullptr);
    EXPECT_EQ(taller->top, 200);
    EXPECT_EQ(taller->bottom, 200 + s + 1);
}

TEST(SymbolStems, EveryStemWithinAPixelOfItsTruth) {
    SynthPage layout = TwoStaves();
    struct Truth {
        int stave, left, top, bottom;
    };
    // Stems up and down through the stave, one reaching far above it, one below it; in both staves. Their
    // ends stand clear of the staff lines, as the ends of real stems do.
    const std::vector<Truth> truth = {{0, 500, 230, 310},   {0, 700, 330, 420},    {0, 900, 280, 395},
                                      {0, 1300, 190, 330},  {0, 1700, 340, 440},   {1, 520, 930, 1010},
                                      {1, 760, 1030, 1120}, {1, 1500, 1010, 1090}, {1, 2000, 960, 1050}};
    for (const Truth& t : truth)
        layout.blocks.push_back({t.left, t.top, t.left + 3, t.bottom});
    const auto stems = StemsOf(bvtest::DrawSynthPage(layout));
    EXPECT_EQ(stems.size(), truth.size());
    for (const Truth& t : truth) {
        const FoundStem* stem = StemAt(stems, t.left);
        ASSERT_NE(stem, nullptr) << t.left;
        EXPECT_EQ(stem->stave, t.stave) << t.left;
        EXPECT_NEAR(stem->left, t.left, 1) << t.left;
        EXPECT_NEAR(stem->right, t.left + 3, 1) << t.left;
        EXPECT_NEAR(stem->top, t.top, 1) << t.left;
        EXPECT_NEAR(stem->bottom, t.bottom, 1) << t.left;
        EXPECT_FALSE(stem->upperBeam || stem->lowerBeam) << t.left;
    }
}

TEST(SymbolStems, ABeamPieceShorterThanAThirdOfTheStaffHeightIsNoBeamEnd) {
    SynthPage layout = TwoStaves();
    const int H = 4 * layout.spacing;
    const int thickness = layout.spacing / 2;
    struct Case {
        int stem, length, side; // side +1 the beam runs right of the stem, -1 left
        bool beam;
    } cases[] = {{600, H / 3 - 1, 1, false}, {1000, H / 3 + 2, 1, true}, {1500, 3 * H / 4, -1, true}};
    for (const Case& c : cases) {
        layout.blocks.push_back({c.stem, 170, c.stem + 3, 330});
        if (c.side > 0)
            layout.blocks.push_back({c.stem + 3, 170, c.stem + 3 + c.length, 170 + thickness});
        else
            layout.blocks.push_back({c.stem - c.length, 170, c.stem, 170 + thickness});
    }
    const auto stems = StemsOf(bvtest::DrawSynthPage(layout));
    for (const Case& c : cases) {
        const FoundStem* stem = StemAt(stems, c.stem);
        ASSERT_NE(stem, nullptr) << c.stem;
        EXPECT_EQ(stem->upperBeam, c.beam) << c.stem << " length " << c.length;
        EXPECT_FALSE(stem->lowerBeam) << c.stem;
    }
}

class NothingExpected : public IPageScoreEmitter {
public:
    int calls = 0;
    void ResetCursor(int) override { ++calls; }
    bool SeekCursor(int, int) override { return ++calls > 0; }
    void AddClef(int, const TLocRect&, int) override { ++calls; }
    void AddKeySignature(int, const TLocRect&, int, int) override { ++calls; }
    void AddTimeSignature(int, const TLocRect&, int, int) override { ++calls; }
    void AddRest(int, int, int, int, const TLocRect&, int) override { ++calls; }
    void AddJump(int, const TLocRect&, int) override { ++calls; }
    void AddMultiMeasureRest(int, const TLocRect&, int) override { ++calls; }
    void AddGuitarChord(int, const TLocRect&, const TGuitarChordRecord&) override { ++calls; }
    void AddGraceNote(int, const TLocRect&, int) override { ++calls; }
};

TEST(SymbolDriver, ACancelledPageEmitsNothingAndLeavesTheLocalizerEmpty) {
    SynthPage layout = TwoStaves();
    layout.blocks.push_back({600, 250, 603, 330});
    const auto page = bvtest::DrawSynthPage(layout);
    auto recognizer = bvtest::Recognise(page.get());
    CPageMeasureLines lines(recognizer->PageRecord());
    FindBarlinesAndMeasures(*recognizer, lines);
    CLocalizer& localizer = recognizer->Localizer();
    localizer.clefs.AddItem(0, {10, 10, 20, 20}, 1);
    CProgressTracker tracker({}, nullptr, false);
    tracker.Cancel();
    NothingExpected builder;
    EXPECT_EQ(recognizer->RecognizeSymbols(&tracker, &builder), 0);
    EXPECT_EQ(builder.calls, 0);
    EXPECT_EQ(localizer.CountStaves(), 0);
    EXPECT_EQ(localizer.clefs.GetCount(), 0);
    EXPECT_EQ(tracker.RangeDepth(), 0);

    // The same page run to the end reaches the builder and ends empty too; by the emission, the last of
    // its 12 steps, it has advanced 11 times.
    CProgressTracker full({}, nullptr, false);
    full.PushRange(2);
    double atEmission = -1;
    EXPECT_EQ(recognizer->RecognizeSymbols(&full, &builder,
                                           [&](const CLocalizer&) { atEmission = full.CurrentPosition(); }),
              1);
    EXPECT_GT(builder.calls, 0);
    EXPECT_EQ(localizer.CountStaves(), 0);
    EXPECT_EQ(full.RangeDepth(), 1);
    CProgressTracker reference({}, nullptr, false);
    reference.PushRange(2);
    reference.PushRange(12);
    reference.Advance(11);
    EXPECT_DOUBLE_EQ(atEmission, reference.CurrentPosition());
}

TEST(SymbolDriver, APageWithoutStavesReturnsZeroWithoutAProgressRange) {
    SynthPage layout;
    layout.blocks.push_back({600, 250, 603, 330});
    const auto page = bvtest::DrawSynthPage(layout);
    int staves = -1;
    auto recognizer = bvtest::Recognise(page.get(), &staves);
    ASSERT_EQ(staves, 0);
    CProgressTracker tracker({}, nullptr, false);
    tracker.PushRange(4);
    tracker.Advance(1);
    const double before = tracker.CurrentPosition();
    EXPECT_EQ(recognizer->RecognizeSymbols(&tracker, nullptr), 0);
    EXPECT_EQ(tracker.RangeDepth(), 1);
    EXPECT_EQ(tracker.CurrentPosition(), before);
}

} // namespace
