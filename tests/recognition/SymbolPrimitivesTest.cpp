// The image primitives, moment features, measure boxes, candidate table and beam bands of the symbol
// stages on small drawn shapes with known answers.
#include "RecogTestUtil.h"
#include "SyntheticScore.h"
#include "recognition/symbols/MomentFeatures.h"
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/StemCandidatePass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace recognition;
using bvtest::Connector;
using bvtest::SynthPage;

namespace {

// A page with one stave at the top and the given blocks far below it.
std::unique_ptr<CPageRecognizer> PageWith(const std::vector<std::array<int, 4>>& blocks) {
    SynthPage layout;
    layout.staves = {{300, 150, 2400, false}};
    layout.systems = {{0, 0, Connector::None, false}};
    layout.blocks = blocks;
    static std::vector<bvtest::PagePtr> pages; // the run images read the page while the test runs
    pages.push_back(bvtest::DrawSynthPage(layout));
    return bvtest::Recognise(pages.back().get());
}

TShortRect Box(int left, int top, int right, int bottom) {
    return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
            static_cast<int16_t>(bottom)};
}

TEST(ImagePrimitives, FindDotTellsRoundBlobsFromBarsAndBigBlobs) {
    const auto page = PageWith({{1000, 1500, 1010, 1510},   // a square of 10
                                {1200, 1500, 1220, 1510},   // a bar twice as wide as high
                                {1400, 1500, 1430, 1530},   // a square wider than hi
                                {1600, 1500, 1610, 1510}}); // a square near the box's right side
    std::vector<int16_t> profile(4000), edges(8000);
    TShortRect found{};
    EXPECT_GT(
        page->SignStage().FindDot(Box(990, 1490, 1030, 1520), profile.data(), edges.data(), 6, 14, 0, &found),
        0);
    EXPECT_EQ(found.left, 1000);
    EXPECT_EQ(found.top, 1500);
    EXPECT_EQ(found.bottom, 1510);
    EXPECT_EQ(page->SignStage().FindDot(Box(1190, 1490, 1240, 1520), profile.data(), edges.data(), 6, 14, 0,
                                        &found),
              0);
    EXPECT_EQ(page->SignStage().FindDot(Box(1390, 1490, 1450, 1540), profile.data(), edges.data(), 6, 40 / 3,
                                        0, &found),
              0);
    EXPECT_GT(page->SignStage().FindDot(Box(1590, 1490, 1612, 1520), profile.data(), edges.data(), 6, 14, 0,
                                        &found),
              0);
    EXPECT_EQ(page->SignStage().FindDot(Box(1590, 1490, 1612, 1520), profile.data(), edges.data(), 6, 14, 4,
                                        &found),
              0);
    EXPECT_EQ(
        page->SignStage().FindDot(Box(990, 1510, 1030, 1510), profile.data(), edges.data(), 6, 14, 0, &found),
        0);
}

TEST(ImagePrimitives, ProfileReaders) {
    const int16_t twoPeaks[] = {0, 2, 9, 3, 1, 4, 9, 2, 0};
    EXPECT_EQ(CSignStage::FindFirstPeak(twoPeaks, 9, 3), 2);
    EXPECT_EQ(CSignStage::FindLastPeak(twoPeaks, 8, 9, 3), 6);
    const int16_t shallow[] = {0, 7, 9, 8, 8, 9, 7, 0};
    EXPECT_EQ(CSignStage::FindFirstPeak(shallow, 9, 3), 2);
    EXPECT_EQ(CSignStage::FindLastPeak(shallow, 7, 9, 3), 5);
    const int16_t rows[] = {0, 3, 0, 0, 5};
    EXPECT_EQ(CSignStage::CountEmptyEntries(Box(0, 10, 5, 15), rows), 3);
    EXPECT_EQ(CSignStage::CountEmptyEntries(Box(0, 15, 5, 15), rows), 0);
    EXPECT_EQ(CSignStage::MinOfProfile(rows, 1, 2), 3);
    EXPECT_EQ(CSignStage::MinOfProfile(rows, 4, 4), 5);
    const int16_t oneFall[] = {1, 5, 4, 2, 2, 3};
    const int16_t twoFalls[] = {5, 4, 6, 3};
    EXPECT_TRUE(CSignStage::HasOneFall(oneFall, 6));
    EXPECT_FALSE(CSignStage::HasOneFall(twoFalls, 4));
    EXPECT_TRUE(CSignStage::HasOneFall(twoFalls, 1));
    const TShortRect a = Box(0, 0, 10, 10);
    EXPECT_EQ(CSignStage::OverlapPerMille(a, a), 1000);
    EXPECT_EQ(CSignStage::OverlapPerMille(a, Box(10, 0, 20, 10)), 0);
    EXPECT_EQ(CSignStage::OverlapPerMille(a, Box(5, 0, 20, 10)), 500);
}

TEST(ImagePrimitives, StrokeTracers) {
    // A stroke from (1000, 1500) reaching down 30 rows, and one beside it reaching 10.
    const auto page = PageWith({{1000, 1500, 1003, 1530}, {1010, 1500, 1012, 1510}, {900, 1600, 960, 1603}});
    EXPECT_EQ(page->SignStage().FindColumnReachingDown(995, 1015, 1500, -1, 100), 1000);
    EXPECT_EQ(page->SignStage().FindColumnReachingDown(995, 1015, 1500, 1, 100), 1002);
    // Mode 0 from the middle outward: the first strict maximum nearest the middle.
    EXPECT_EQ(page->SignStage().FindColumnReachingDown(996, 1010, 1500, 0, 100), 1002);
    EXPECT_EQ(page->SignStage().FindColumnReachingDown(1000, 1000, 1500, 0, 100), 1000);
    EXPECT_EQ(page->SignStage().FindRowReachingRight(920, 1590, 1610, 0, 1000), 1600);
    EXPECT_EQ(page->SignStage().FindRowReachingRight(920, 1590, 1610, 1, 1000), 1602);
    int16_t out[40];
    int largest = 0, smallest = 0;
    page->SignStage().ProfileVerticalRuns(998, 1014, 1505, out, &largest, &smallest);
    EXPECT_EQ(out[2], 30);
    EXPECT_EQ(out[12], 10);
    EXPECT_EQ(largest, 30);
    EXPECT_EQ(smallest, 0);
}

TEST(ImagePrimitives, SearchesFromAnyPairAnswerAsTheWholeLineSearches) {
    // Records of a line of 20: ink at its first and last pixel, ending in paper, ending in ink, no ink.
    auto record = [](std::vector<uint16_t> boundaries) {
        std::vector<uint16_t> r(kRleRecordHeaderWords, 0);
        r.insert(r.end(), boundaries.begin(), boundaries.end());
        r[0] = static_cast<uint16_t>(r.size());
        return r;
    };
    const std::vector<std::vector<uint16_t>> lines = {
        record({0, 1, 4, 6, 9, 12, 19, 20}), record({3, 5, 8, 9, 20, 20}), record({2, 20}), record({20, 20})};
    // Limits short of, at and beyond the stored length.
    for (const auto& line : lines)
        for (int limit : {15, 20, 24}) {
            const int pairs = (static_cast<int>(line.size()) - kRleRecordHeaderWords) / 2;
            for (int p = -1; p <= limit + 1; ++p)
                for (int hint = -1; hint <= pairs + 1; ++hint) {
                    int16_t position = static_cast<int16_t>(p), end = 0;
                    int16_t wantPosition = static_cast<int16_t>(p), wantEnd = 0;
                    int near = hint;
                    const int16_t flag =
                        CRleImage::FindRunInLineNear(&position, &end, line.data(), limit, &near);
                    const int16_t want =
                        CRleImage::FindRunInLine(&wantPosition, &wantEnd, line.data(), limit);
                    SCOPED_TRACE(testing::Message() << "record " << &line - lines.data() << " limit " << limit
                                                    << " position " << p << " from pair " << hint);
                    EXPECT_EQ(flag, want);
                    EXPECT_EQ(position, wantPosition);
                    EXPECT_EQ(end, wantEnd);
                    // The place is left at the pair found: callers step from it to the runs beside.
                    if (p >= 0 && p < limit && pairs > 0) {
                        EXPECT_EQ(near,
                                  FirstPairEndingBeyond(line.data() + kRleRecordHeaderWords, 0, pairs, p));
                    }
                    // Spans from p to every end, empty and reversed ones too.
                    for (int to = p - 1; to <= limit + 1; ++to) {
                        int spanNear = hint;
                        EXPECT_EQ(CRleImage::CountBlackInSpanNear(p, to, line.data(), &spanNear),
                                  CRleImage::CountBlackInSpan(p, to, line.data()))
                            << "span to " << to;
                    }
                }
        }
    int16_t position = 3, end = 0;
    int near = 0;
    EXPECT_EQ(CRleImage::FindRunInLineNear(&position, &end, nullptr, 20, &near), kRunBackground);
    EXPECT_EQ(CRleImage::CountBlackInSpanNear(0, 20, nullptr, &near), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(end, 0);
    // The column probe that keeps its place answers as the one that does not, off the page too.
    const auto page = PageWith({{1000, 1500, 1010, 1510}});
    const CRleImage& rle = page->Rle();
    near = 0;
    for (int x : {-1, 0, 999, 1000, 1009, 1010, rle.Width() - 1, rle.Width()})
        for (int y : {-1, 0, 1499, 1500, 1509, 1510, rle.Height() - 1, rle.Height()}) {
            int s = 0, e = 0, ws = 0, we = 0;
            const bool ink = probe::ColumnRun(rle, x, y, &s, &e, &near);
            EXPECT_EQ(ink, probe::ColumnRun(rle, x, y, &ws, &we)) << x << ", " << y;
            EXPECT_EQ(s, ws) << x << ", " << y;
            EXPECT_EQ(e, we) << x << ", " << y;
        }
}

TEST(MomentFeatures, SquaresEmptyAndThinBoxes) {
    const auto page = PageWith({{1000, 1500, 1010, 1510},
                                {1100, 1500, 1101, 1520},
                                {1200, 1500, 1215, 1504},
                                {1200, 1504, 1204, 1512}});
    CMomentFeatures moments(&page->Rle());
    moments.Compute(1000, 1500, 1010, 1510);
    EXPECT_EQ(moments.InkCount(), 100);
    EXPECT_LT(moments.CentroidX(), 0);
    EXPECT_LT(moments.CentroidY(), 0);
    EXPECT_NEAR(moments.Mu11(), 0, 1e-12);
    for (double v : {moments.Invariant2Root(), moments.Invariant3Root(), moments.Invariant4Root(),
                     moments.Invariant5Root(), moments.Invariant6Root()})
        EXPECT_NEAR(v, 0, 1e-6);
    EXPECT_DOUBLE_EQ(moments.Invariant2Root(), moments.Invariant2RootByPower());
    moments.Compute(1500, 1500, 1510, 1510);
    EXPECT_EQ(moments.InkCount(), 0);
    EXPECT_EQ(moments.Invariant1(), 0);
    moments.Compute(1100, 1500, 1101, 1520); // one pixel wide
    EXPECT_EQ(moments.InkCount(), 20);
    EXPECT_EQ(moments.Invariant1(), 0);
    // An L shape and its mirror keep their invariants.
    moments.Compute(1199, 1499, 1216, 1513);
    const double i1 = moments.Invariant1(), i2 = moments.Invariant2Root(), i4 = moments.Invariant4Root();
    // Compute sums all the moments in one pass; each must match Moment's own sum bit for bit.
    EXPECT_EQ(moments.CentroidX(), moments.Moment(1, 0));
    EXPECT_EQ(moments.CentroidY(), moments.Moment(0, 1));
    EXPECT_EQ(moments.Mu11(), moments.Moment(1, 1) - moments.Moment(1, 0) * moments.Moment(0, 1));
    const auto mirrored = PageWith({{1300, 1500, 1315, 1504}, {1311, 1504, 1315, 1512}});
    CMomentFeatures other(&mirrored->Rle());
    other.Compute(1299, 1499, 1316, 1513);
    EXPECT_NEAR(other.Invariant1(), i1, 1e-9);
    EXPECT_NEAR(other.Invariant2Root(), i2, 1e-9);
    EXPECT_NEAR(other.Invariant4Root(), i4, 1e-9);
}

TEST(MeasureBoxes, TheStaveBandStopsShortOfThePreviousStave) {
    // Flat staves: the current one from row 100 to 140, the previous one ending at row 80 or 60.
    auto makeStave = [](int top, int bottom) {
        TStaveRecord s;
        s.left = 100;
        s.right = 2000;
        s.spacing = (bottom - top) / 4;
        s.sampleCount = 2;
        for (int k = 0; k < 2; ++k) {
            s.samples[k].x = k == 0 ? 100 : 2000;
            for (int line = 0; line < 5; ++line)
                s.samples[k].y[line] = top + line * (bottom - top) / 4;
        }
        return s;
    };
    const auto page = PageWith({});
    const TStaveRecord current = makeStave(100, 140);
    int16_t record[kBarlineEntries * kBarlineEntryWords] = {};
    record[0] = 1; // no barline: measure 1 runs from the stave's start to its end
    record[2] = 1;
    int32_t lines[2][6];
    for (const auto& [previousBottom, top] : {std::pair{80, 85}, std::pair{60, 80}}) {
        const TStaveRecord previous = makeStave(previousBottom - 40, previousBottom);
        const CPageRecognizer::TStaveTriple staves = {&previous, &current, nullptr};
        TShortRect boxes[4] = {};
        ASSERT_EQ(page->PageStage().GetMeasureBoxes(1, staves, lines, boxes, record), 1);
        EXPECT_EQ(boxes[2].top, top) << previousBottom;
    }
    // A barline within a staff space of the stave's right end ends the measures.
    record[0] = 2;
    record[kBarlineEntryWords + 0] = 1992;
    record[kBarlineEntryWords + 2] = 1996;
    const CPageRecognizer::TStaveTriple alone = {nullptr, &current, nullptr};
    TShortRect boxes[4] = {};
    EXPECT_EQ(page->PageStage().GetMeasureBoxes(2, alone, lines, boxes, record), 0);
    EXPECT_EQ(page->PageStage().GetMeasureBoxes(1, alone, lines, boxes, record), 1);
    EXPECT_EQ(boxes[1].top, 20);
    // On a stave near the page's top the band above is cut at row 0.
    const TStaveRecord high = makeStave(30, 70);
    const CPageRecognizer::TStaveTriple first = {nullptr, &high, nullptr};
    EXPECT_EQ(page->PageStage().GetMeasureBoxes(1, first, lines, boxes, record), 1);
    EXPECT_EQ(boxes[1].top, 0);
}

TEST(StemCandidates, TableMergesSortsAndStopsAtAThousand) {
    CStemCandidatePass pass;
    pass.AddCandidate(Box(100, 50, 103, 150));
    pass.AddCandidate(Box(300, 50, 303, 150));
    pass.AddCandidate(Box(200, 40, 203, 140));
    // Two pieces of one stroke whose ends differ by less than a fifth of the taller: one candidate.
    pass.AddCandidate(Box(200, 45, 203, 155));
    ASSERT_EQ(pass.Count(), 3);
    EXPECT_EQ(pass.Candidate(0).left, 300);
    EXPECT_EQ(pass.Candidate(1).left, 200);
    EXPECT_EQ(pass.Candidate(1).top, 40);
    EXPECT_EQ(pass.Candidate(1).bottom, 155);
    EXPECT_EQ(pass.Candidate(2).left, 100);
    pass.SelectStave(1);
    EXPECT_EQ(pass.Count(), 0);
    for (int i = 0; i < 1001; ++i)
        pass.AddCandidate(Box(10 * i, 0, 10 * i + 3, 100));
    EXPECT_EQ(pass.Count(), CStemCandidatePass::kMaxCandidates);
    EXPECT_EQ(pass.Candidate(0).left, 9990); // the 1001st, rightmost of all, was dropped
    EXPECT_EQ(pass.Candidate(999).left, 0);
    pass.Reset();
    pass.AddCandidate(Box(300, 0, 303, 100));
    pass.AddCandidate(Box(300, 200, 303, 300));
    pass.AddCandidate(Box(250, 0, 260, 100));
    pass.AddCandidate(Box(252, 10, 255, 90)); // inside its neighbour
    pass.RemoveContained();
    EXPECT_EQ(pass.Count(), 3);
}

TEST(BeamBands, BandsAlongTheStemAndRunsAlongTheSlope) {
    // A stem with a bar of 14 rows leaving it to the right for 150 columns, and a short one 20 columns.
    const auto page = PageWith({{1000, 1500, 1003, 1700},
                                {1003, 1570, 1153, 1584},
                                {2000, 1500, 2003, 1700},
                                {2003, 1570, 2023, 1584}});
    const CRleImage& rle = page->Rle();
    EXPECT_EQ(MeasureAlongSlope(rle, 1003, 1577, 14, 0.0, 1), 150);
    EXPECT_EQ(MeasureAlongSlope(rle, 1003, 1577, 20, 0.0, 1), 1); // thinner than three quarters asked
    const TBeamBand band = FindNextBeamBand(rle, 1562, 1582, 1003, 1043, 0.0);
    ASSERT_TRUE(band.found);
    EXPECT_NEAR(band.start, 1570, 3);
    EXPECT_FALSE(FindNextBeamBand(rle, 1562, 1582, 2003, 2043, 0.0).found); // it ends near the stem
    EXPECT_FALSE(FindNextBeamBand(rle, 1562, 1564, 1003, 1043, 0.0).found); // rows too close
}

} // namespace

namespace {

// A list of the driver's buffers, empty.
std::vector<int16_t> EmptyList(size_t words) {
    std::vector<int16_t> list(words, 0);
    list[0] = list[1] = 4;
    return list;
}

TEST(ColumnSegments, AStemThroughTheStaveIsOneSegmentUnlessAKnownBoxHoldsIt) {
    SynthPage layout;
    layout.staves = {{300, 150, 2400, false}};
    layout.systems = {{0, 0, Connector::None, false}};
    const int s = layout.spacing;
    layout.blocks = {{1000, 300 - 2 * s, 1003, 300 + 6 * s}};
    const auto page = bvtest::DrawSynthPage(layout);
    const auto recognizer = bvtest::Recognise(page.get());
    const TStaveRecord& stave = recognizer->PageRecord().staves[0];
    const CPageRecognizer::TStaveTriple staves = {nullptr, &stave, nullptr};
    int16_t record[kBarlineEntries * kBarlineEntryWords] = {};
    record[0] = 1;
    record[2] = 1;
    int32_t lines[2][6];
    TShortRect boxes[4] = {};
    ASSERT_EQ(recognizer->PageStage().GetMeasureBoxes(1, staves, lines, boxes, record), 1);
    const size_t L = 4 * 3300 + 16;
    for (bool known : {false, true}) {
        std::vector<std::vector<int16_t>> lists = {
            EmptyList(1004), EmptyList(1004),         EmptyList(1004),
            EmptyList(1004), std::vector<int16_t>(L), std::vector<int16_t>(L),
            EmptyList(1004), EmptyList(1004),         EmptyList(8),
            EmptyList(8)};
        if (known) {
            // A clef found before over the stem's columns, above and on the stave.
            int16_t* clefs = lists[0].data();
            clefs[4] = 990, clefs[5] = 200, clefs[6] = 1010, clefs[7] = 420;
            clefs[0] = 8;
        }
        int16_t* const buffers[10] = {lists[0].data(), lists[1].data(), lists[2].data(), lists[3].data(),
                                      lists[4].data(), lists[5].data(), lists[6].data(), lists[7].data(),
                                      lists[8].data(), lists[9].data()};
        ASSERT_EQ(recognizer->SignStage().FindMeasureColumnSegments(staves, buffers, boxes), 1);
        const int16_t* onStave = lists[3].data();
        if (known) {
            EXPECT_EQ(onStave[0], 4);
        } else {
            ASSERT_EQ(onStave[0], 8);
            EXPECT_EQ(onStave[4], 1000);
            EXPECT_EQ(onStave[5], 3);
        }
    }
    TShortRect noRoom[4] = {boxes[0], {1000, 50, 1000, 60}, boxes[2], boxes[3]};
    std::vector<int16_t> list = EmptyList(1004);
    int16_t* const none[10] = {list.data(), list.data(), list.data(), list.data(), list.data(),
                               list.data(), list.data(), list.data(), list.data(), list.data()};
    EXPECT_EQ(recognizer->SignStage().FindMeasureColumnSegments(staves, none, noRoom), 0);
}

} // namespace
