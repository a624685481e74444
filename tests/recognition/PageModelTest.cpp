// Stave geometry queries, page rectangles, stave parameters and the trapezoid score.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/control/StaveParams.h"

#include <gtest/gtest.h>

#include <memory>

using namespace recognition;

namespace {

// A sloping stave: its five lines are 10 apart and drop by 20 over the 200 pixels between the
// samples, a slope of 0.1.
TStaveRecord TwoSampleStave() {
    TStaveRecord s;
    s.left = 100;
    s.right = 300;
    s.spacing = 10;
    s.sampleCount = 2;
    s.samples[0] = {100, {50, 60, 70, 80, 90}};
    s.samples[1] = {300, {70, 80, 90, 100, 110}};
    return s;
}

// The first element of p carries x in and out, and the next five receive the line positions from
// top to bottom. The result is 0 when an end sample is taken as it stands and 1 when x lies
// between the ends.
TEST(PageModel, StaveLinesAtX) {
    const TStaveRecord s = TwoSampleStave();
    int32_t p[6] = {100};
    EXPECT_EQ(CPageRecognizer::GetStaveLinesAtX(p, &s), 0); // at the left end: sample 0
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[1], 50);
    p[0] = 350;
    EXPECT_EQ(CPageRecognizer::GetStaveLinesAtX(p, &s), 0);
    EXPECT_EQ(p[0], 300); // x replaced by the last sample's
    EXPECT_EQ(p[5], 110);
    p[0] = 199;
    EXPECT_EQ(CPageRecognizer::GetStaveLinesAtX(p, &s), 1);
    EXPECT_EQ(p[0], 199);
    EXPECT_EQ(p[1], 59); // 50 + 20 * 99 / 200, truncated
    // With both samples at x 100 there is no distance to interpolate over, which would otherwise
    // mean dividing by zero. The third line therefore stays at the first sample's 70 and not the
    // second's 90.
    TStaveRecord same = s;
    same.samples[1].x = 100;
    same.right = 300;
    p[0] = 200;
    EXPECT_EQ(CPageRecognizer::GetStaveLinesAtX(p, &same), 1);
    EXPECT_EQ(p[3], 70); // equal x: the first sample's y
}

TEST(PageModel, RectanglesOnThePage) {
    bvtest::SynthPage layout;
    layout.width = 400;
    layout.height = 300;
    const auto page = bvtest::DrawSynthPage(layout);
    const auto recognizer = bvtest::Recognise(page.get());
    TShortRect r, out;
    SetShortRect(&r, -5, 10, 450, 20);
    EXPECT_EQ(recognizer->ClipRectToPage(&out, &r), 1);
    // The right edge is cut to the page width itself, 400, and not to the last column, 399.
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.right, 400);
    // A rectangle wholly beyond the right edge leaves nothing to clip, and the call reports 0.
    SetShortRect(&r, 500, 10, 600, 20);
    EXPECT_EQ(recognizer->ClipRectToPage(&out, &r), 0);
    SetShortRect(&r, 10, 10, 20, 20);
    EXPECT_EQ(recognizer->InflateRectOnPage(&r, 5, 5), 1);
    EXPECT_EQ(r.left, 5);
    // The left edge would go to 5 - 10 = -5 and is held at 0, which the result 0 reports. The
    // right edge still grows in full, from 25 to 35.
    EXPECT_EQ(recognizer->InflateRectOnPage(&r, 10, 0), 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 35);
}

TEST(StaveParams, SetFromStaveAndAverages) {
    TStaveRecord s = TwoSampleStave();
    TRleImageHeader header;
    header.width = 640;
    header.height = 480;
    CStaveParams params;
    params.Init();
    params.SetFromStave(&s, &header, 12, 14);
    EXPECT_EQ(params.set, 1);
    // With two samples the middle index is 2 / 2 = 1, so the height is taken from the last sample.
    EXPECT_EQ(params.height, 40); // middle sample (1): 110 - 70
    EXPECT_DOUBLE_EQ(params.slope, 0.1);
    // Every division here is integral: 14 / 5 = 2 and 44 / 8 = 5, so the average is (2 + 5 + 2) /
    // 2 = 4.
    EXPECT_EQ(params.avg3, ((4 * 3 + 2) / 5 + 44 / 8 + 2) / 2);
    EXPECT_EQ(params.AddAvg1(15), 14); // (12 + 15 + 1) / 2
    const int before = params.avg3;
    // This call leaves the average at 4, so the next one still starts from that value.
    EXPECT_EQ(params.AddAvg3(100, 4), before);
    // The new value counts three times against the old one: (4 + 3 * 10 + 2) / 4 = 9.
    EXPECT_EQ(params.AddAvg3(10, 1), (before + 30 + 2) / 4);
    // Setting from the stave again discards the running average of 9. The last argument scales the
    // fresh 4 by 13 / 10, which truncates to 5.
    params.SetFromStave(&s, &header, 12, 14, true);
    EXPECT_EQ(params.avg3, ((4 * 3 + 2) / 5 + 44 / 8 + 2) / 2 * 13 / 10);
    int32_t rect[4] = {-3, -1, 700, 500};
    params.ClampRect(rect);
    // Unlike the page clipping above, the clamp stops at the last column and row: 640 - 1 and 480
    // - 1.
    EXPECT_EQ(rect[2], 639);
    EXPECT_EQ(rect[3], 479);
    EXPECT_EQ(rect[0], 0);

    // A stave with equal ends has no width to divide by, so its slope must come out as 0.
    TStaveRecord coincide = s;
    coincide.right = coincide.left;
    params.SetFromStave(&coincide, &header, 1, 1);
    EXPECT_DOUBLE_EQ(params.slope, 0.0);
}

TEST(StaveParams, GuardsThrowTheirKinds) {
    CStaveParams params;
    params.Init();
    TStaveRecord one;
    one.sampleCount = 1;
    try {
        // One sample is too few. The header is null, so the sample check has to come before any
        // use of it.
        params.SetFromStave(&one, nullptr, 5, 5);
        FAIL();
    } catch (const CLocExc& e) {
        EXPECT_EQ(e.Text(), "CLocExc_BadStaveParamsCut");
    }
    try {
        // Index 0 is within range, so what is refused here is the absence of attached buffers.
        params.GetTrBuf(0);
        FAIL();
    } catch (const CLocExc& e) {
        EXPECT_EQ(e.Text(), "CLocExc_BadStaveParamsTrBuf");
    }
    int16_t storage[11][4] = {};
    int16_t* table[11];
    for (int k = 0; k < 11; ++k)
        table[k] = storage[k];
    params.AttachBuffers(table);
    // The addresses are compared, so the rows are used in place and the caller's storage must
    // outlive their use.
    EXPECT_EQ(params.GetTrBuf(10), storage[10]);
    try {
        // Eleven rows make 10 the last valid index. The first one past it raises a separate
        // exception type whose text carries the number.
        params.GetTrBuf(11);
        FAIL();
    } catch (const CLocExc_BadNum& e) {
        EXPECT_EQ(e.Text(), "CLocExc_BadStaveParamsTrBufNum(11)");
    }
}

TEST(TrapezoidScore, MembershipsAndWeightedMean) {
    // weight, low, high, plateau start, plateau end, value, membership
    TTrapezoidRow rows[] = {
        {1, 0, 10, 2, 8, 2, -1},  // at the plateau start: 1
        {1, 0, 10, 2, 8, 1, -1},  // rising side: 0.5
        {2, 0, 10, 0, 8, 0, -1},  // zero-width rising side at low: 0.5 (counted twice)
        {1, 0, 10, 2, 8, 11, -1}, // above high: 0
        {0, 0, 0, 0, 0, 0, 0},    // result
    };
    // The count of 5 includes the result row at the end. The divisor in the expected score is the
    // sum of the weights, 1 + 1 + 2 + 1, which also happens to be 5, and the score is 3.5 / 5 =
    // 0.7.
    const double score = WeightedTrapezoidScore(rows, 5);
    EXPECT_DOUBLE_EQ(rows[0].membership, 1.0);
    EXPECT_DOUBLE_EQ(rows[1].membership, 0.5);
    EXPECT_DOUBLE_EQ(rows[2].membership, 1.0); // value 0 is on the plateau [0, 8]
    EXPECT_DOUBLE_EQ(rows[3].membership, 0.0);
    EXPECT_DOUBLE_EQ(score, (1 + 0.5 + 2 + 0) / 5);
    EXPECT_DOUBLE_EQ(rows[4].value, score);
    // Low and plateau start coincide at 3, so a value of 3 is already on the plateau and counts in
    // full.
    TTrapezoidRow step[] = {{1, 3, 10, 3, 8, 3, 0}, {0, 0, 0, 0, 0, 0, 0}};
    EXPECT_DOUBLE_EQ(WeightedTrapezoidScore(step, 2), 1.0);
    // The rising side is only 0.000001 wide. A plain ramp would give 0 at its low end, but a side
    // this narrow counts as half.
    TTrapezoidRow flat[] = {{1, 3, 10, 3.000001, 8, 3, 0}, {0, 0, 0, 0, 0, 0, 0}};
    WeightedTrapezoidScore(flat, 2);
    EXPECT_DOUBLE_EQ(flat[0].membership, 0.5);
    // With the result row alone there are no weights to divide by. The score is 0, and it
    // overwrites the 5 left in the row.
    TTrapezoidRow none[] = {{0, 0, 0, 0, 0, 5, 5}};
    EXPECT_DOUBLE_EQ(WeightedTrapezoidScore(none, 1), 0.0);
    EXPECT_DOUBLE_EQ(none[0].value, 0.0);
}

} // namespace
