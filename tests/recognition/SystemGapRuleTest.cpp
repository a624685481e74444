// The rule that finds where a system's staves are split: the first run of empty columns at least 2 U wide,
// drawn on through faint columns up to a heavy one (a barline or bracket) that stands within 16 U after it.
#include "recognition/control/StaveStage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace recognition;

namespace {

struct TGapCase {
    const char* what;
    std::vector<int16_t> profile;
    int unit;
    int start; // -1: no gap
    int end;
};

TEST(SystemGapRule, FirstEmptyRunOfTwoUnitsDrawnOnToAHeavyColumn) {
    constexpr int kHigh = 8; // heavy: over 6; half: 4
    const std::vector<int16_t> fifteenFaint(15, 1);
    std::vector<int16_t> heavyAt17{5, 0};
    heavyAt17.insert(heavyAt17.end(), fifteenFaint.begin(), fifteenFaint.end());
    heavyAt17.push_back(8);
    std::vector<int16_t> heavyAt18{5, 0, 1};
    heavyAt18.insert(heavyAt18.end(), fifteenFaint.begin(), fifteenFaint.end());
    heavyAt18.push_back(8);
    const TGapCase cases[] = {
        {"three empty columns are under 2 U", {5, 5, 0, 0, 0, 5, 5}, 2, -1, -1},
        {"four empty columns are a gap", {5, 0, 0, 0, 0, 5}, 2, 1, 5},
        {"the first wide run is the gap", {5, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 5}, 2, 4, 8},
        {"a faint column before a heavy one joins the gap", {5, 0, 0, 0, 1, 8}, 2, 1, 5},
        {"without the heavy column it does not", {5, 0, 0, 0, 1, 5}, 2, -1, -1},
        {"the gap ends where the columns rise to half", {5, 0, 1, 4, 8}, 1, 1, 3},
        {"a heavy column 15 U on still draws the gap", heavyAt17, 1, 1, 17},
        {"one 16 U on no longer does", heavyAt18, 1, -1, -1},
        {"an empty profile has none", {}, 2, -1, -1},
        {"empty columns to the edge are a gap", {5, 5, 0, 0, 0, 0}, 2, 2, 6},
    };
    for (const TGapCase& c : cases) {
        const CStaveStage::TColumnGap gap = CStaveStage::FindFirstColumnGap(
            c.profile.data(), static_cast<int>(c.profile.size()), kHigh, c.unit);
        EXPECT_EQ(gap.start, c.start) << c.what;
        if (c.start >= 0) {
            EXPECT_EQ(gap.end, c.end) << c.what;
        }
    }
}

} // namespace
