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

void ExpectChords(const std::vector<ChordCase>& cases) {
    const SynthPage layout = NoteStaves();
    PagePtr page = DrawSynthPage(layout);
    NoteCanvas canvas(layout, page.get());
    std::vector<std::vector<PlacedHead>> truth;
    for (const ChordCase& c : cases)
        truth.push_back(canvas.Chord(0, c.x, c.up, c.heads));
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

} // namespace
