// The helpers the symbol stages share with the page stages: the arpeggio collector and the three-class
// glyph classifier's scoring.
#include "recognition/control/ArpeggioCollector.h"
#include "recognition/control/GlyphClassifier.h"

#include <gtest/gtest.h>

#include <vector>

using namespace recognition;

namespace {

// Flat staves of five lines 20 pixels apart, tops at the given rows, from x 100 to 2000.
class FlatStaves : public IArpeggioStaves {
public:
    explicit FlatStaves(std::vector<int> tops) : staves_(tops.size()) {
        for (size_t s = 0; s < tops.size(); ++s) {
            TStaveRecord& r = staves_[s];
            r.left = 100;
            r.right = 2000;
            r.spacing = 20;
            r.sampleCount = 2;
            r.samples[0].x = 100;
            r.samples[1].x = 2000;
            // Both samples get the same rows, which keeps the lines level; a top of 300 puts them
            // at rows 300, 320, 340, 360 and 380.
            for (int line = 0; line < 5; ++line)
                r.samples[0].y[line] = r.samples[1].y[line] = tops[s] + 20 * line;
        }
    }
    int CountStaves() const override { return static_cast<int>(staves_.size()); }
    // The pointer goes into staves_, which does not change size after the constructor, so it holds
    // as long as the fixture lives. The index is not checked and must be below CountStaves().
    const TStaveRecord* GetStave(int index) const override { return &staves_[index]; }

private:
    std::vector<TStaveRecord> staves_;
};

TEST(ArpeggioCollector, PiecesThatContinueEachOtherBecomeOneSegment) {
    FlatStaves staves({100, 300});
    CArpeggioCollector collector;
    collector.Init(&staves);
    EXPECT_EQ(collector.AddSegment(500, 110, 510, 150, 0), 1);
    EXPECT_EQ(collector.AddSegment(502, 155, 512, 190, 0), 1); // starts just below: extends the bottom
    EXPECT_EQ(collector.AddSegment(501, 60, 511, 108, 0), 1);  // ends just above: extends the top
    // A return of 1 means the piece was taken, not that a new entry was made: three calls gave 1,
    // yet one segment is held, from the least top, 60, to the greatest bottom, 190.
    ASSERT_EQ(collector.Count(), 1);
    EXPECT_EQ(collector.Segment(0).top, 60);
    EXPECT_EQ(collector.Segment(0).bottom, 190);
    // A piece reaching into the stave below is offered to both staves.
    EXPECT_EQ(collector.AddSegment(900, 150, 910, 320, 0), 1);
    // Columns 900 to 910 are far from the first segment, so this piece stands alone. Its rows 150
    // to 320 meet stave 0 (100 to 180) and stave 1 (300 to 380), while the first segment ends at
    // 190, short of stave 1.
    ASSERT_EQ(collector.Count(), 2);
    EXPECT_EQ(collector.FirstStave(1), 0);
    EXPECT_EQ(collector.LastStave(1), 1);
    EXPECT_EQ(collector.LastStave(0), 0);
}

TEST(ArpeggioCollector, TheHundredAndFirstPieceIsDroppedButMergesGoOn) {
    FlatStaves staves({100});
    CArpeggioCollector collector;
    collector.Init(&staves);
    // Each piece is 4 columns wide and the next starts 40 further on, so 36 empty columns keep
    // neighbours from merging and each takes an entry of its own.
    for (int i = 0; i < CArpeggioCollector::kMaxSegments; ++i)
        ASSERT_EQ(collector.AddSegment(100 + 40 * i, 110, 104 + 40 * i, 150, 0), 1);
    EXPECT_EQ(collector.AddSegment(100 + 40 * 100, 110, 104 + 40 * 100, 150, 0), 0);
    // Row 151 is just below segment 0's bottom of 150 in the same columns. Extending it needs no
    // free entry, so the call succeeds on a full table.
    EXPECT_EQ(collector.AddSegment(100, 151, 104, 180, 0), 1);
    EXPECT_EQ(collector.Count(), CArpeggioCollector::kMaxSegments);
    EXPECT_EQ(collector.Segment(0).bottom, 180);
    collector.Reset();
    EXPECT_EQ(collector.Count(), 0);
}

TEST(ArpeggioCollector, AChordGetsTheSegmentJustLeftOfIt) {
    FlatStaves staves({100});
    CArpeggioCollector collector;
    collector.Init(&staves);
    collector.AddSegment(500, 110, 510, 180, 0); // mean width 2 * 10 = 20
    TShortRect chord, found;
    int number = -1;
    SetShortRect(&chord, 525, 120, 545, 170);
    // The chord starts at 525, 15 columns right of the segment's right edge at 510, and shares its
    // rows.
    EXPECT_EQ(collector.FindSegmentForChord(0, chord, &found, &number), 1);
    EXPECT_EQ(number, 0);
    collector.MarkUsed(0);
    EXPECT_EQ(collector.FindSegmentForChord(0, chord, &found, &number), 0);
    // The mark has to go before the next queries, or they would give 0 because of it and not
    // because of where the boxes lie.
    collector.ClearUsed();
    // The first box starts 31 columns beyond the segment, the second starts left of it at 490, and
    // the third begins at row 190, below its bottom of 180.
    for (const TShortRect& far :
         {TShortRect{541, 120, 560, 170}, TShortRect{490, 120, 505, 170}, TShortRect{525, 190, 545, 220}}) {
        EXPECT_EQ(collector.FindSegmentForChord(0, far, &found, &number), 0);
    }
    EXPECT_EQ(collector.FindSegmentForChord(1, chord, &found, &number), 0);
}

TEST(GlyphClassifier, APositiveScoreWinsAndTiesKeepTheEarlierClass) {
    TGlyphModel model;
    model.codes = {'a', 'b', 'c'};
    model.noClass = '?';
    model.scale.fill(1.0);
    model.weights[0] = {1.0, 1.0, 0.5};
    model.weights[1] = {0.0, 0.0, 1.0};
    CGlyphClassifier classifier(model);
    // The zeroed features add nothing to a score, so just the two weight rows set above count.
    std::array<double, kGlyphFeatures> raw{};
    double best = 0;
    int runner = 0;
    raw[0] = 2.0; // scores 2, 2, 1: the first of the equal best wins
    EXPECT_EQ(classifier.Score(raw, &best, &runner), 0);
    EXPECT_DOUBLE_EQ(best, 2.0);
    EXPECT_EQ(runner, 1);
    EXPECT_EQ(classifier.Answer(0), 'a');
    raw[0] = 0.0;
    raw[1] = 3.0; // scores 0, 0, 3
    EXPECT_EQ(classifier.Score(raw, &best, &runner), 2);
    // A runner-up needs a positive score too; with 0, 0, 3 there is none, which is reported as -1.
    EXPECT_EQ(runner, -1);
    raw[1] = 0.0; // every score is 0: nobody wins
    EXPECT_EQ(classifier.Score(raw, &best, &runner), -1);
    // The -1 that Score gives when nobody wins can go straight to Answer, which turns it into the
    // model's noClass; the two classifiers below have their own, a blank and '0'.
    EXPECT_EQ(classifier.Answer(-1), '?');
    EXPECT_EQ(CGraceNoteClassifier().Answer(-1), ' ');
    EXPECT_EQ(CAreaClassifier().Answer(-1), '0');
    EXPECT_FALSE(UntrainedGraceNoteModel().trained);
    EXPECT_TRUE(GraceNoteModel().trained);
    EXPECT_TRUE(AreaModel().trained);
}

} // namespace
