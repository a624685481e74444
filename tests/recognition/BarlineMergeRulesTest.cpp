// The measure walk's merge rules at their boundaries: the style each pair of lines gives by weight and
// dots, the gap under which two thin lines are one double barline, and the least width of a merged one.
#include "recognition/control/BarlineMergeRules.h"

#include <gtest/gtest.h>

using namespace recognition;

namespace {

constexpr int kThickDots = kBarThick | kBarDots;
constexpr int kThinDots = kBarThin | kBarDots;

TEST(BarlineMergeRules, PairsGiveTheirStylesByWeightAndDots) {
    struct TPairCase {
        int before;
        int after;
        int gap;
        int style; // 0: no rule names the pair
    };
    constexpr int U = 4; // two thin lines are one barline while their gap is under 18 pixels
    const TPairCase cases[] = {
        {kBarThick, kBarThin, 3, kStyleDouble},
        {kBarThick, kThinDots, 3, kStyleRepeatLeft},
        {kBarThin, kBarThick, 3, kStyleEnding},
        {kThinDots, kBarThick, 3, kStyleRepeatRight},
        {kBarThick, kBarThick, 3, kStyleDouble},
        {kThickDots, kBarThick, 3, kStyleRepeatRight},
        {kBarThick, kThickDots, 3, kStyleRepeatLeft},
        {kThickDots, kThickDots, 3, kStyleRepeatDouble},
        {kBarThin, kBarThin, 17, kStyleDouble},
        {kBarThin, kBarThin, 18, 0},
        {kThinDots, kThinDots, 17, kStyleRepeatDouble},
        {kThinDots, kBarThin, 17, kStyleDouble},
        // A line measured both thin and thick counts as thick.
        {kBarThin | kBarThick, kBarThin, 40, kStyleDouble},
        // Weak or unmeasured lines make no pair.
        {kBarWeak, kBarWeak, 3, 0},
        {kBarThin, kBarWeak, 3, 0},
    };
    for (const TPairCase& c : cases) {
        const int code = PairBarlineCode(c.before, c.after, c.gap, U);
        SCOPED_TRACE(testing::Message() << "kinds " << c.before << ", " << c.after << " gap " << c.gap);
        if (c.style == 0) {
            EXPECT_EQ(code, 0);
        } else {
            EXPECT_EQ(BarlineStyleOfCode(code), c.style);
        }
    }
}

TEST(BarlineMergeRules, ASingleLineIsMeasuredOrPlainAndBothAreSingle) {
    EXPECT_TRUE(IsMeasuredBar(kBarThin));
    EXPECT_TRUE(IsMeasuredBar(kBarThick | kBarDots));
    EXPECT_FALSE(IsMeasuredBar(kBarWeak | kBarDots));
    EXPECT_EQ(BarlineStyleOfCode(kCodePlain), kStyleSingle);
    EXPECT_EQ(BarlineStyleOfCode(kCodeMeasured), kStyleSingle);
    EXPECT_EQ(BarlineStyleOfCode(kCodeThinThickThin), kStyleRepeatDouble);
}

TEST(BarlineMergeRules, ANarrowBarlineGrowsToTwoUnitsMostlyLeftward) {
    struct TWidenCase {
        int left, right, unit;
        int wantLeft, wantRight;
    };
    const TWidenCase cases[] = {
        {0, 6, 3, 0, 6},     // two U already: kept
        {0, 9, 3, 0, 9},     // wider: kept
        {0, 5, 3, -4, 6},    // a pixel short: half of it right, the rest and a U left
        {0, 1, 3, -6, 4},    // five short: three each side, and a U more on the left
        {10, 10, 3, 4, 13},  // no width at all
        {20, 21, 1, 18, 22}, // U = 1: one short
    };
    for (const TWidenCase& c : cases) {
        const TWidened span = WidenToLeast(c.left, c.right, c.unit);
        EXPECT_EQ(span.left, c.wantLeft) << c.left << ".." << c.right << " U " << c.unit;
        EXPECT_EQ(span.right, c.wantRight) << c.left << ".." << c.right << " U " << c.unit;
    }
}

} // namespace
