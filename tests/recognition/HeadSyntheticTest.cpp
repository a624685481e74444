// The note stage on synthetic pages with exact truth: heads at every step with their side of the stem,
// chords and seconds, open and filled heads, flags.
#include "NoteSynthetic.h"

#include <gtest/gtest.h>

#include <string>

using namespace bvtest;

namespace {

struct ChordCase {
    int x; // the stem's left column
    bool up;
    std::vector<SynthHead> heads;
};

std::string Describe(const std::vector<FoundHead>& heads) {
    std::string text;
    for (const FoundHead& h : heads)
        text += std::to_string(h.step) + (h.filled ? "f" : "o") + (h.leftOfStem ? "L " : "R ");
    return text;
}

void ExpectChords(const std::vector<ChordCase>& cases, const SynthPage& layout = NoteStaves(),
                  int ledgerThickness = 0, int stemWidth = 3) {
    PagePtr page = DrawSynthPage(layout);
    NoteCanvas canvas(layout, page.get());
    canvas.SetLedgerThickness(ledgerThickness);
    std::vector<std::vector<PlacedHead>> truth;
    for (const ChordCase& c : cases)
        truth.push_back(canvas.Chord(0, c.x, c.up, c.heads, stemWidth));
    const auto stems = NoteStemsOf(page.get());
    for (size_t i = 0; i < cases.size(); ++i) {
        const FoundNoteStem* stem = NoteStemAt(stems, cases[i].x);
        ASSERT_NE(stem, nullptr) << "stem at " << cases[i].x;
        std::vector<PlacedHead> expected = truth[i];
        std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.step > b.step; });
        ASSERT_EQ(stem->heads.size(), expected.size())
            << "stem at " << cases[i].x << ": " << Describe(stem->heads);
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(stem->heads[k].step, expected[k].step) << "stem at " << cases[i].x;
            EXPECT_EQ(stem->heads[k].filled, expected[k].filled)
                << "stem at " << cases[i].x << " step " << expected[k].step;
            EXPECT_EQ(stem->heads[k].leftOfStem, expected[k].leftOfStem)
                << "stem at " << cases[i].x << " step " << expected[k].step;
        }
    }
}

TEST(HeadSynthetic, EverySingleHeadAtItsStep) {
    // Steps from two ledger lines below to two above, stems up below the middle line and down above it.
    std::vector<ChordCase> cases;
    int x = 300;
    for (int step = 124; step <= 140; ++step, x += 120)
        cases.push_back({x, step < 132, {{step, step % 3 != 0}}});
    ExpectChords(cases);
}

TEST(HeadSynthetic, ChordsAndSecondsOnBothSidesOfTheStem) {
    ExpectChords({
        {300, true, {{128, true}, {130, true}, {132, true}}},               // a triad
        {450, false, {{131, true}, {133, true}, {135, true}}},              // the same stem down
        {600, true, {{129, true}, {130, true}}},                            // a second: upper head right
        {750, false, {{133, true}, {134, true}}},                           // stem down: lower head left
        {900, true, {{128, true}, {129, true}, {132, true}}},               // a second below a third
        {1050, true, {{128, false}, {130, false}, {132, false}}},           // an open triad
        {1200, false, {{132, false}, {133, false}}},                        // an open second
        {1350, true, {{125, true}, {127, true}, {130, true}, {134, true}}}, // from a ledger line up
    });
}

TEST(HeadSynthetic, OpenHeadsOnHeavyLedgerLinesAtLowResolution) {
    // At 150 dpi (one-pixel stems) a ledger line a row heavier than the staff lines leaves only thin slivers
    // of a half note's hole above and below it; the heads between ledger lines and the filled ones are the
    // controls.
    SynthPage layout;
    layout.width = 1275;
    layout.height = 1650;
    layout.dpi = 150;
    layout.spacing = 11;
    layout.thickness = 2;
    layout.staves = {{150, 75, 1200, false}, {500, 75, 1200, false}};
    layout.systems = {{0, 0, Connector::None, true}, {1, 1, Connector::None, true}};
    std::vector<ChordCase> cases;
    int x = 250;
    for (int step : {126, 124, 122, 138, 140, 142, 125, 139})
        for (bool filled : {false, true}) {
            cases.push_back({x, step < 132, {{step, filled}}});
            x += 55;
        }
    ExpectChords(cases, layout, 3, 1);
}

TEST(HeadSynthetic, AStaccatoBelowWinsAlone) {
    const SynthPage layout = NoteStaves();
    PagePtr page = DrawSynthPage(layout);
    NoteCanvas canvas(layout, page.get());
    // Dots half a staff space beyond the head and the stem's top: below and above, above only, below only.
    struct Case {
        int x;
        bool above, below;
        uint32_t marks;
    } cases[] = {{500, true, true, 0x800},
                 {800, true, false, 0x400},
                 {1100, false, true, 0x800},
                 {1400, false, false, 0}};
    const double s = layout.spacing;
    for (const Case& c : cases) {
        canvas.Chord(0, c.x, true, {{131, true}});
        if (c.below)
            canvas.Dot(c.x - canvas.HalfWidth() + 1.5, canvas.StemBottom() + s + 4, 0.4 * s);
        if (c.above)
            canvas.Dot(c.x - canvas.HalfWidth() + 1.5, canvas.StemTop() - 0.6 * s - 4, 0.4 * s);
    }
    const auto stems = NoteStemsOf(page.get());
    for (const Case& c : cases) {
        const FoundNoteStem* stem = NoteStemAt(stems, c.x);
        ASSERT_NE(stem, nullptr) << c.x;
        EXPECT_EQ(stem->marks, c.marks) << c.x;
    }
}

TEST(HeadSynthetic, HymnalFlagsAreThickBars) {
    // Slanted bars right of upward stems, 9 pixels wide: one staff space tall is one flag, two are two; a
    // solid block filling the band is no flag.
    const SynthPage layout = NoteStaves();
    PagePtr page = DrawSynthPage(layout);
    NoteCanvas canvas(layout, page.get());
    const int s = layout.spacing;
    struct Case {
        int x, rows;
        bool solid;
        int flags;
    } cases[] = {{500, 0, false, 0}, {800, s, false, 1}, {1100, 2 * s, false, 2}, {1400, s / 2 + 1, true, 0}};
    for (const Case& c : cases) {
        canvas.Chord(0, c.x, true, {{129, true}}, 3, 4.0);
        const int right = c.x + 3;
        for (int r = 0; r < c.rows; ++r) {
            const int y = canvas.StemTop() + 2 + r;
            if (c.solid)
                canvas.Rect(right, y, right + 26, y + 1);
            else
                canvas.Rect(right + r / 4, y, right + r / 4 + 9, y + 1);
        }
    }
    recognition::CPageRecognizer::TNoteOptions hymnal;
    hymnal.hymnalFonts = true;
    const auto stems = NoteStemsOf(page.get(), hymnal);
    for (const Case& c : cases) {
        const FoundNoteStem* stem = NoteStemAt(stems, c.x);
        ASSERT_NE(stem, nullptr) << c.x;
        EXPECT_EQ(stem->flags, c.flags) << c.x;
    }
}

TEST(HeadSynthetic, ProfileCleaningDropsBlocksAndSpikes) {
    struct Case {
        std::vector<int16_t> in;
        int limit;
        bool clean;
        std::vector<int16_t> out;
    } cases[] = {
        // A block above the limit (a head beside the stem) is bridged from its neighbours.
        {{2, 3, 4, 30, 30, 30, 4, 3}, 16, true, {2, 3, 4, 4, 4, 4, 4, 3}},
        // A jump of more than 5 drops the entry after it, bridged; a run at the end falls to 0.
        {{1, 2, 3, 12, 12}, 16, true, {1, 2, 3, 7, 12}},
        {{4, 5, 20, 20}, 16, true, {4, 5, 4, 2}},
        // Without cleaning only marked entries (-1) are filled; a run at the start rises from 0.
        {{-1, -1, 6, 30}, 16, false, {2, 4, 6, 30}},
        // A smooth flag profile stays.
        {{1, 3, 5, 7, 6, 4, 2}, 16, true, {1, 3, 5, 7, 6, 4, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> p = c.in;
        recognition::CSignStage::CleanProfile(p.data(), int(p.size()), c.limit, c.clean);
        EXPECT_EQ(p, c.out) << ::testing::PrintToString(c.in);
    }
}

// The "Heavy beams" setting reaches the stem stage: a stave without beams keeps the beam thickness it was
// set up with, 13/10 of the plain one (integer) when the setting is on.
TEST(HeadSynthetic, HeavyBeamsThickenTheStavesBeamEstimate) {
    const SynthPage layout = NoteStaves();
    PagePtr page = DrawSynthPage(layout);
    NoteCanvas canvas(layout, page.get());
    canvas.Chord(0, 300, true, {{128, true}});
    canvas.Chord(0, 420, false, {{136, true}});
    auto beamThickness = [&](bool heavy) {
        int staves = 0;
        auto recognizer = Recognise(page.get(), &staves);
        recognition::CPageRecognizer::TNoteOptions options;
        options.heavyBeams = heavy;
        recognizer->SetNoteOptions(options);
        recognition::CPageMeasureLines lines(recognizer->PageRecord());
        if (staves > 0)
            recognition::FindBarlinesAndMeasures(*recognizer, lines);
        int thickness = -1;
        recognizer->RecognizeSymbols(nullptr, nullptr, [&](const recognition::CLocalizer& localizer) {
            const recognition::CStaveParams& params = localizer.FindStave(0)->Params();
            EXPECT_EQ(params.avg3Weight, 1) << "a beam was measured";
            thickness = params.avg3;
        });
        return thickness;
    };
    const int plain = beamThickness(false);
    ASSERT_GT(plain, 0);
    EXPECT_EQ(beamThickness(true), plain * 13 / 10);
}

} // namespace
