// How far a beam piece is traced from its stem: whole up to twelve staff heights, and no further, so a
// long band under many stems does not make each of them trace it to the page's edge.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/Barlines.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace recognition;
using bvtest::Connector;
using bvtest::SynthPage;

namespace {

struct TracedPiece {
    bool found = false;
    int startX = 0, farX = 0;
};

// The upper end's beam piece of the stem whose left edge is within a pixel of `left`, and the stave's
// height as the trace measured it.
TracedPiece UpperPieceOf(const SynthPage& layout, int left, int* staffHeight) {
    const bvtest::PagePtr page = bvtest::DrawSynthPage(layout);
    int staves = 0;
    auto recognizer = bvtest::Recognise(page.get(), &staves);
    CPageMeasureLines lines(recognizer->PageRecord());
    if (staves > 0)
        FindBarlinesAndMeasures(*recognizer, lines);
    TracedPiece piece;
    // The stems as the stem stages leave them: the note assembly later drops the stems without notes.
    recognizer->Localizer().afterStems = [&](const CLocalizer& localizer) {
        const CLocStave& stave = *localizer.FindStave(0);
        *staffHeight = stave.Params().height;
        for (int i = 0; i < stave.StemCount(); ++i) {
            const CLocStem& stem = stave.Stem(i);
            if (std::abs(stem.stemBox.left - left) > 1)
                continue;
            piece.found = stem.endSegments[0].found != 0;
            piece.startX = stem.endSegments[0].startX;
            piece.farX = stem.endSegments[0].farX;
        }
    };
    recognizer->RecognizeSymbols(nullptr, nullptr);
    return piece;
}

TEST(BeamTraceLength, APieceIsTracedWholeUpToTwelveStaffHeightsAndCutThere) {
    struct Case {
        int staffHeights; // the band's length right of the stem
        bool cut;
    } cases[] = {{10, false}, {11, false}, {14, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.staffHeights);
        SynthPage layout;
        layout.staves = {{400, 100, 2500, false}};
        layout.systems = {{0, 0, Connector::None, true}};
        const int H = 4 * layout.spacing;
        const int thickness = layout.spacing / 2;
        const int stem = 300;
        layout.blocks.push_back({stem, 270, stem + 3, 430});
        layout.blocks.push_back({stem + 3, 270, stem + 3 + c.staffHeights * H, 270 + thickness});
        int height = 0;
        const TracedPiece piece = UpperPieceOf(layout, stem, &height);
        ASSERT_TRUE(piece.found);
        ASSERT_NEAR(height, H, 2);
        const int bandEnd = stem + 3 + c.staffHeights * H - 1;
        if (c.cut)
            EXPECT_EQ(piece.farX, piece.startX + 12 * height - 1);
        else
            EXPECT_NEAR(piece.farX, bandEnd, 1);
    }
}

} // namespace
