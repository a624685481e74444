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

// A stem whose beam is found only past a white gap in the stem: the stem's end moves to the gap when the
// gap's far row lies less than a third of the stem from the end (52 of 160 rows), and not from a third on.
// Both ends, each at the row just inside and the row just outside. (The near limit, more than 3 rows, lies
// inside the reach of the end's own trace, which takes such a beam first.)
TEST(BeamEnds, ABeamPastAGapInTheStemIsTakenUpToAThirdOfTheStem) {
    constexpr int kLeft = 300, kTop = 100,
                  kBottom = 260; // the stem's box over the stave, 160 rows: a third is 53
    struct Case {
        bool upper; // the gap at the upper end (else at the lower one)
        int depth;  // rows from the end to the gap's far row
        bool taken;
    } cases[] = {{true, 52, true}, {true, 53, false}, {false, 52, true}, {false, 53, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.upper ? "upper" : "lower") << " end, gap to " << c.depth);
        SynthPage layout;
        layout.staves = {{400, 100, 2500, false}};
        layout.systems = {{0, 0, Connector::None, true}};
        const int H = 4 * layout.spacing;
        const int thickness = layout.spacing / 2;
        // A short blob across each end of the stem, too short for a beam, so that neither end's own trace
        // finds one; at the one end white rows from under the blob to the gap's far row a, then the rest of
        // the stem with the beam beside it from the row after a.
        const int a = c.upper ? kTop + c.depth : kBottom - 1 - c.depth;
        layout.blocks.push_back({kLeft - 6, kTop, kLeft + 10, kTop + 3});
        layout.blocks.push_back({kLeft - 6, kBottom - 3, kLeft + 10, kBottom});
        if (c.upper) {
            layout.blocks.push_back({kLeft, a + 1, kLeft + 3, kBottom});
            layout.blocks.push_back({kLeft + 3, a + 1, kLeft + 3 + 2 * H, a + 1 + thickness});
        } else {
            layout.blocks.push_back({kLeft, kTop, kLeft + 3, a});
            layout.blocks.push_back({kLeft + 3, a - thickness, kLeft + 3 + 2 * H, a});
        }
        const bvtest::PagePtr page = bvtest::DrawSynthPage(layout);
        int staves = 0;
        auto recognizer = bvtest::Recognise(page.get(), &staves);
        ASSERT_EQ(staves, 1);
        CPageMeasureLines lines(recognizer->PageRecord());
        FindBarlinesAndMeasures(*recognizer, lines);
        bool ran = false;
        CLocStem stem;
        recognizer->Localizer().afterStems = [&](const CLocalizer& localizer) {
            CStaveParams params = localizer.FindStave(0)->Params();
            stem.Reset();
            stem.stemBox = {kLeft, kTop, kLeft + 3, kBottom};
            stem.FindBeamEnds(params, recognizer->Rle());
            ran = true;
        };
        recognizer->RecognizeSymbols(nullptr, nullptr);
        ASSERT_TRUE(ran);
        const int end = c.upper ? 0 : 1;
        EXPECT_EQ(stem.endSegments[end].found != 0, c.taken);
        EXPECT_EQ(stem.endSegments[1 - end].found, 0);
        if (c.upper) {
            EXPECT_EQ(stem.stemBox.top, c.taken ? a : kTop);
        } else {
            EXPECT_EQ(stem.stemBox.bottom, c.taken ? a + 1 : kBottom);
        }
    }
}
