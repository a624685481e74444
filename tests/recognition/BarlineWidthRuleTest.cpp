// The barline width rule at its boundaries: 2U thin, 4U thick, the system pass's variant with its pixel
// floors, and the stave start's variant that takes the line weight in.
#include "recognition/control/BarlineWidthRule.h"

#include <gtest/gtest.h>

using namespace recognition;

namespace {

struct TWidthCase {
    int width;
    int unit;
    int kind;
};

TEST(BarlineWidthRule, ThinBelowTwoUnitsThickBelowFourRejectedFromFour) {
    const TWidthCase cases[] = {
        {0, 3, kBarThin},      {5, 3, kBarThin},      {6, 3, kBarThick},    {11, 3, kBarThick},
        {12, 3, kBarRejected}, {40, 3, kBarRejected}, {1, 1, kBarThin},     {2, 1, kBarThick},
        {3, 1, kBarThick},     {4, 1, kBarRejected},  {0, 0, kBarRejected},
    };
    for (const TWidthCase& c : cases)
        EXPECT_EQ(BarKindOfWidth(c.width, c.unit), c.kind) << "width " << c.width << " U " << c.unit;
}

TEST(BarlineWidthRule, SystemLineThinUpToTwoUnitsWithAFloorOfFourPixels) {
    const TWidthCase cases[] = {
        // U below 2: thin up to 4 pixels, too wide beyond 3 + 2 * 4.
        {4, 1, kBarThin},
        {5, 1, kBarThick},
        {11, 1, kBarThick},
        {12, 1, kBarTooWide},
        {4, 0, kBarThin},
        {12, 0, kBarTooWide},
        // U = 2: the floors and the units agree.
        {4, 2, kBarThin},
        {5, 2, kBarThick},
        {11, 2, kBarThick},
        {12, 2, kBarTooWide},
        // U = 5: thin up to 10, too wide beyond 5 + 20.
        {10, 5, kBarThin},
        {11, 5, kBarThick},
        {25, 5, kBarThick},
        {26, 5, kBarTooWide},
    };
    for (const TWidthCase& c : cases)
        EXPECT_EQ(SystemBarKindOfWidth(c.width, c.unit), c.kind) << "width " << c.width << " U " << c.unit;
}

TEST(BarlineWidthRule, StaveStartThinBelowTwoUnitsOrHalfTheLineWeight) {
    struct TStartCase {
        int width;
        int unit;
        int lineWeight;
        int kind;
    };
    const TStartCase cases[] = {
        {5, 3, 10, kBarThin},   {6, 3, 10, kBarThick}, // 2U = 6 above lw / 2 = 5
        {6, 3, 14, kBarThin},   {7, 3, 14, kBarThick}, // lw / 2 = 7 above 2U
        {6, 3, 15, kBarThin},   {7, 3, 15, kBarThick}, // lw / 2 rounds down
        {40, 3, 14, kBarThick},                        // no width is too wide at the start
    };
    for (const TStartCase& c : cases)
        EXPECT_EQ(StaveStartBarKindOfWidth(c.width, c.unit, c.lineWeight), c.kind)
            << "width " << c.width << " U " << c.unit << " lw " << c.lineWeight;
}

} // namespace
