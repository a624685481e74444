// A wavy line standing in the gap of a system (an arpeggio over both staves) is no space barline; a
// straight barline through the gap is one.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageDriver.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace recognition;

namespace {

TEST(SpaceBarlines, AWavyLineInTheGapIsNoBarline) {
    bvtest::SynthPage layout = bvtest::LetterPage(300, 2, 2, bvtest::Connector::Barline);
    layout.staves[1].top = layout.staves[0].top + 12 * layout.spacing;
    const int s = layout.spacing;
    const int top = static_cast<int>(layout.staves[0].top);
    const int bottom = static_cast<int>(layout.staves[1].top) + 4 * s;
    layout.blocks.push_back({1000, top, 1003, bottom}); // a barline through both staves and the gap
    auto page = bvtest::DrawSynthPage(layout);
    const int x0 = 1600;
    for (int y = top; y <= bottom; ++y) {
        const int x = x0 + static_cast<int>(std::lround(3 * std::sin(2 * M_PI * (y - top) / (0.8 * s))));
        for (int k = 0; k < 5; ++k)
            images::GetImageRow(page.get(), y)[(x + k) >> 3] &=
                static_cast<uint8_t>(~(0x80 >> ((x + k) & 7)));
    }
    auto recognizer = bvtest::Recognise(page.get());
    ASSERT_EQ(recognizer->PageRecord().staveCount, 2);
    CPageMeasureLines lines(recognizer->PageRecord());
    FindBarlinesAndMeasures(*recognizer, lines);
    int16_t* block = recognizer->SpaceBarlines().Block(1);
    bool straight = false, wavy = false;
    for (int k = 1; k < block[0]; ++k) {
        const int16_t* e = BlockEntry(block, k);
        straight |= e[0] <= 1003 && e[2] >= 1000;
        wavy |= e[0] <= x0 + 8 && e[2] >= x0 - 4;
    }
    EXPECT_TRUE(straight);
    EXPECT_FALSE(wavy);
}

} // namespace
