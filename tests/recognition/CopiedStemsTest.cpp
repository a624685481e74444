// A stem drawn across two staves of one system is copied into both by the stem passes; the note assembly
// keeps one copy in the stave the stem reaches farther into and hands the heads inside the other stave's
// lines that stave's offset and staff step.
#include "NoteSynthetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace bvtest;
using namespace recognition;

namespace {

// A piano-like system: two staves six spaces apart, joined by a brace and closed by a barline.
SynthPage TwoStaves() {
    SynthPage layout;
    layout.staves = {{300, 150, 2400, false}, {300 + 10 * 21, 150, 2400, false}};
    layout.systems = {{0, 1, Connector::Brace, true}};
    return layout;
}

struct Kept {
    int stave;
    int left;
    std::vector<std::pair<int, int>> heads; // (step, staff offset)
};

std::vector<Kept> StemsAfterAssembly(const images::TPageImage* page) {
    int staves = 0;
    auto recognizer = Recognise(page, &staves);
    CPageMeasureLines lines(recognizer->PageRecord());
    if (staves > 0)
        FindBarlinesAndMeasures(*recognizer, lines);
    std::vector<Kept> kept;
    recognizer->RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& localizer) {
        for (int s = 0; s < localizer.CountStaves(); ++s) {
            const CLocStave& stave = *localizer.FindStave(s);
            for (int i = 0; i < stave.StemCount(); ++i) {
                const CLocStem& stem = stave.Stem(i);
                if (!stem.valid || stem.NoteCount() == 0 || stem.stemless)
                    continue;
                Kept k{s, stem.stemBox.left, {}};
                for (int n = 0; n < CLocStem::kMaxNotes && stem.orderedNotes[n] >= 0; ++n) {
                    const TLocNote& note = stem.Note(stem.orderedNotes[n]);
                    k.heads.emplace_back(note.position, note.staffOffset);
                }
                kept.push_back(k);
            }
        }
    });
    return kept;
}

std::string Describe(const std::vector<Kept>& stems) {
    std::string text;
    for (const Kept& k : stems) {
        text += "stave " + std::to_string(k.stave) + " x " + std::to_string(k.left) + ":";
        for (const auto& [step, offset] : k.heads)
            text += " " + std::to_string(step) + "/" + std::to_string(offset);
        text += "; ";
    }
    return text;
}

// Draws one head on each stave (both left of one stem running from the upper head to the lower) and
// answers the stems found near the stem's column.
std::vector<Kept> CrossStaffStem(int x, int upperStep, int lowerStep) {
    const SynthPage layout = TwoStaves();
    PagePtr page = DrawSynthPage(layout);
    NoteCanvas canvas(layout, page.get());
    const double w = canvas.HalfWidth();
    const int stemWidth = 3;
    const double cx = x + stemWidth - w;
    const double top = canvas.StepY(0, upperStep, cx);
    const double bottom = canvas.StepY(1, lowerStep, cx);
    canvas.Head(cx, top, true);
    canvas.Head(cx, bottom, true);
    canvas.Rect(x, int(top), x + stemWidth, int(bottom));
    // Ordinary notes around it, so that the staves' head widths settle.
    for (int k = 0; k < 4; ++k) {
        canvas.Chord(0, 500 + 150 * k, true, {{130, true}});
        canvas.Chord(1, 500 + 150 * k, true, {{130, true}});
    }
    std::vector<Kept> near;
    for (const Kept& k : StemsAfterAssembly(page.get()))
        if (std::abs(k.left - x) <= 3)
            near.push_back(k);
    return near;
}

TEST(CopiedStems, TheStaveTheStemReachesFartherIntoKeepsIt) {
    struct Case {
        int upperStep, lowerStep;
        int keeper;                             // the stave that keeps the stem
        std::vector<std::pair<int, int>> heads; // (step, staff offset) of what it holds
    };
    const Case cases[] = {
        // From the upper stave's second line (its head reaching 2.5 spaces below the stave's top) down to the
        // lower stave's top line (its head reaching half a space into it): the upper stave keeps the stem and
        // holds the lower head as the lower stave's (offset +1) at the lower copy's step.
        {130, 136, 0, {{130, 0}, {136, 1}}},
        // From the upper stave's bottom line down to the lower stave's middle line: the lower stave keeps it
        // and holds the upper head as the upper stave's (offset -1) at the upper copy's step.
        {128, 132, 1, {{128, -1}, {132, 0}}},
    };
    int x = 1200;
    for (const Case& c : cases) {
        const std::vector<Kept> found = CrossStaffStem(x, c.upperStep, c.lowerStep);
        ASSERT_EQ(found.size(), 1u) << Describe(found);
        EXPECT_EQ(found[0].stave, c.keeper) << Describe(found);
        std::vector<std::pair<int, int>> heads = found[0].heads;
        std::sort(heads.begin(), heads.end());
        std::vector<std::pair<int, int>> expected = c.heads;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(heads, expected) << Describe(found);
        x += 300;
    }
}

} // namespace
