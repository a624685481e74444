// Stems for stemless notes: gathering the heads of the second sign pass and committing them to staves.
#include "recognition/control/PendingStems.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace recognition;

namespace {

// A localizer with flat staves (lines 20 pixels apart, top line at 200 + 300 per stave) whose note-stage
// work is recorded and answered from the test's settings.
class FakeLocalizer : public CLocalizer {
public:
    explicit FakeLocalizer(int staves) : records_(staves) {
        for (int s = 0; s < staves; ++s) {
            TStaveRecord& r = records_[s];
            r.left = 0;
            r.right = 3000;
            r.spacing = 20;
            r.sampleCount = 2;
            r.samples[1].x = 3000;
            for (int line = 0; line < 5; ++line)
                r.samples[0].y[line] = r.samples[1].y[line] = 200 + 300 * s + 20 * line;
            staves_.push_back(std::make_unique<CLocStave>(&r));
        }
    }
    int CountStaves() const override { return static_cast<int>(staves_.size()); }
    CLocStave* GetStave(int index) override {
        return index >= 0 && index < CountStaves() ? staves_[index].get() : nullptr;
    }
    bool IsInGuitarTablature(const TShortRect& box) const override {
        return box.left >= tablature.left && box.right <= tablature.right && box.top >= tablature.top &&
               box.bottom <= tablature.bottom;
    }
    void RefreshStemData(int step) override { refreshes.push_back(step); }
    int FindLedgerLines(const TShortRect& box, const int32_t lines[6], int expected, int) override {
        ledgerBoxes.push_back(box);
        ledgerExpected.push_back(expected);
        ledgerTopLine = lines[1];
        return ledgerAnswer;
    }
    void CheckNoteHeads(CLocStem& stem, int, int) override {
        if (stem.notesBox.left == failingLeft)
            throw CLocExc_BadStaveParams();
        if (stem.notesBox.left == emptyingLeft)
            while (stem.NoteCount() > 0)
                stem.RemoveNote(0);
    }
    void RefineHeads(CLocStem&, int) override {}
    void TestEndBoxes(CLocStem&, const TShortRect&) override {}
    void RecomputeStemRect(CLocStem&, int) override {}
    bool FindSmallBlob(int, const TShortRect&, int, int, int* x) override {
        if (blobCalls >= blobs)
            return false;
        *x = 1000 + 30 * blobCalls++;
        return true;
    }
    void RenumberForInsertedStem(int stave, int index, int) override { renumbered.push_back({stave, index}); }

    TShortRect tablature{};
    std::vector<int> refreshes;
    std::vector<TShortRect> ledgerBoxes;
    std::vector<int> ledgerExpected;
    int ledgerTopLine = 0;
    int ledgerAnswer = 0;
    int failingLeft = -1;
    int emptyingLeft = -1; // every head of this record fails the check
    int blobs = 0;
    int blobCalls = 0;
    std::vector<std::pair<int, int>> renumbered;

private:
    std::vector<TStaveRecord> records_;
    std::vector<std::unique_ptr<CLocStave>> staves_;
};

TNoteReportEntry Head(int left, int position, int top = 210) {
    return {left, top, left + 12, top + 10, position};
}

std::vector<int> Positions(const CLocStem& stem) {
    std::vector<int> out;
    for (int i = 0; i < stem.NoteCount(); ++i)
        out.push_back(stem.Note(i).position);
    return out;
}

CLocStem StemAt(int left) {
    CLocStem stem;
    stem.Reset();
    stem.AddNote({static_cast<int16_t>(left), 210, static_cast<int16_t>(left + 12), 220}, 132);
    stem.rect = stem.notesBox;
    stem.stemBox = {left, 210, left + 12, 220};
    return stem;
}

class PendingStemsTest : public ::testing::Test {
protected:
    FakeLocalizer localizer{2};
};

TEST_F(PendingStemsTest, ReportsMergeIntoNearbyRecordsAndStartNewOnes) {
    CPendingStems pending(localizer);
    EXPECT_FALSE(pending.AddNoteResults(0, {}));
    EXPECT_FALSE(pending.AddNoteResults(2, {Head(500, 132)}));

    ASSERT_TRUE(pending.AddNoteResults(0, {Head(500, 132), Head(500, 134)}));
    ASSERT_EQ(pending.PendingCount(0), 1);
    // Centre 529 lies 23 from the record's centre 506, inside two head widths (24): same chord, and the
    // position it already holds is not taken twice.
    ASSERT_TRUE(pending.AddNoteResults(0, {Head(523, 134), Head(523, 130)}));
    ASSERT_EQ(pending.PendingCount(0), 1);
    const CLocStem& chord = pending.Pending(0, 0);
    EXPECT_EQ(Positions(chord), (std::vector<int>{132, 134, 130}));
    EXPECT_EQ(chord.notesBox.left, 500);
    EXPECT_EQ(chord.notesBox.right, 535);
    EXPECT_EQ(chord.headBox.left, 500);

    // 24 away is no longer the same chord; another stave keeps its own records.
    ASSERT_TRUE(pending.AddNoteResults(0, {Head(535, 132)}));
    ASSERT_TRUE(pending.AddNoteResults(1, {Head(500, 132)}));
    EXPECT_EQ(pending.PendingCount(0), 2);
    EXPECT_EQ(pending.PendingCount(1), 1);
}

TEST_F(PendingStemsTest, ARecordRefusesASeventeenthNote) {
    CPendingStems pending(localizer);
    TNoteReport report;
    for (int p = 100; p < 117; ++p)
        report.push_back(Head(500, p * 2 - 100));
    ASSERT_TRUE(pending.AddNoteResults(0, report));
    EXPECT_EQ(pending.Pending(0, 0).NoteCount(), CLocStem::kMaxNotes);
    ASSERT_TRUE(pending.AddNoteResults(0, {Head(500, 200)}));
    EXPECT_EQ(pending.Pending(0, 0).NoteCount(), CLocStem::kMaxNotes);
    EXPECT_THROW(
        {
            try {
                (void)pending.Pending(0, 0).Note(16);
            } catch (const CLocExc_BadNum&) {
                throw 0;
            }
        },
        int);
}

TEST_F(PendingStemsTest, LedgerLinesExpectedFromThePosition) {
    CPendingStems pending(localizer);
    localizer.ledgerAnswer = 3;
    const int32_t box[4] = {100, 50, 110, 60};
    for (int p : {128, 132, 136})
        EXPECT_EQ(pending.CountLedgerLines(p, box, 0), 0) << p;
    EXPECT_TRUE(localizer.ledgerExpected.empty());

    const struct { int position, expected; } cases[] = {{137, 2}, {141, 4}, {127, 2}, {100, 16}, {60, 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(pending.CountLedgerLines(c.position, box, 0), 3);
        EXPECT_EQ(localizer.ledgerExpected.back(), c.expected) << c.position;
    }
    // Above the stave the box reaches from under the head down to half a space over the top line, widened
    // by a tenth of the head on each side; below it from half a space under the bottom line.
    const TShortRect above = localizer.ledgerBoxes[1];
    EXPECT_EQ(localizer.ledgerTopLine, 200);
    EXPECT_EQ(above.left, 99);
    EXPECT_EQ(above.right, 111);
    EXPECT_EQ(above.top, 56);
    EXPECT_EQ(above.bottom, 190);
    const int32_t low[4] = {100, 300, 110, 312};
    pending.CountLedgerLines(120, low, 0);
    EXPECT_EQ(localizer.ledgerBoxes.back().top, 290);
    EXPECT_EQ(localizer.ledgerBoxes.back().bottom, 306);
}

TEST(PendingStemsSeconds, OneHeadSeenTwiceKeepsTheSpace) {
    const struct {
        std::vector<std::pair<int, int>> heads; // position, left edge (heads 12 wide)
        std::vector<int> kept;
    } cases[] = {
        {{{132, 101}, {131, 100}}, {131}},      // even first after ordering (highest first): it goes
        {{{130, 100}, {131, 102}}, {131}},      // odd first: the even one after it goes
        {{{131, 100}, {132, 103}}, {132, 131}}, // offset of a quarter head: two heads
        {{{131, 100}, {133, 100}}, {133, 131}}, // a third apart
        {{{129, 100}, {131, 200}, {132, 201}}, {131, 129}},
    };
    for (const auto& c : cases) {
        CLocStem stem;
        stem.Reset();
        for (auto [position, left] : c.heads)
            stem.AddNote({static_cast<int16_t>(left), 0, static_cast<int16_t>(left + 12), 10}, position);
        CPendingStems::RemoveSeconds(stem);
        EXPECT_EQ(Positions(stem), c.kept);
    }
}

TEST_F(PendingStemsTest, CommitInsertsCleanedRecordsByDecreasingLeftEdge) {
    CLocStave& stave = *localizer.GetStave(0);
    stave.InsertStem(0, StemAt(900));
    stave.InsertStem(1, StemAt(100));
    localizer.blobs = 5;
    localizer.failingLeft = 700;
    localizer.tablature = {1500, 0, 2000, 1000};

    CPendingStems pending(localizer);
    ASSERT_TRUE(pending.AddNoteResults(0, {Head(500, 131), Head(501, 132)}));
    ASSERT_TRUE(pending.AddNoteResults(0, {Head(700, 132)}));  // its head check fails: dropped alone
    ASSERT_TRUE(pending.AddNoteResults(0, {Head(1600, 132)})); // inside the tablature: never inserted
    ASSERT_TRUE(pending.AddNoteResults(0, {Head(50, 132)}));
    ASSERT_TRUE(pending.AddNoteResults(0, {Head(300, 132)})); // no head passes its check: not inserted
    localizer.emptyingLeft = 300;
    EXPECT_EQ(pending.Commit(), 1);

    // The stave's order is the beams' reference: the rightmost stem first.
    ASSERT_EQ(stave.StemCount(), 4);
    const int lefts[] = {900, 500, 100, 50};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(stave.Stem(i).stemBox.left, lefts[i]);
    const CLocStem& dotted = stave.Stem(1);
    EXPECT_EQ(Positions(dotted), (std::vector<int>{131}));
    EXPECT_TRUE(dotted.stemless);
    // Blobs go on, dots stop at three; the head carries them to the score.
    EXPECT_EQ(dotted.dots, 3);
    EXPECT_EQ(dotted.Note(0).dotCount, 3);
    EXPECT_EQ(dotted.dotsRight, 1060);
    EXPECT_EQ(localizer.renumbered, (std::vector<std::pair<int, int>>{{0, 1}, {0, 3}}));
    EXPECT_EQ(localizer.refreshes, (std::vector<int>{0, 1, 0, 1, 2}));
}

TEST_F(PendingStemsTest, AFullStaveDropsTheRecord) {
    CLocStave& stave = *localizer.GetStave(1);
    for (int i = 0; i < CLocStave::kMaxStems; ++i)
        stave.InsertStem(i, StemAt(i));
    CPendingStems pending(localizer);
    pending.InsertIntoStave(1, StemAt(5000));
    EXPECT_EQ(stave.StemCount(), CLocStave::kMaxStems);
    EXPECT_TRUE(localizer.renumbered.empty());
}

TEST_F(PendingStemsTest, WithoutListsNothingIsTakenOrCommitted) {
    FakeLocalizer empty(0);
    CPendingStems none(empty);
    EXPECT_FALSE(none.AddNoteResults(0, {Head(500, 132)}));
    EXPECT_EQ(none.Commit(), 0);
    EXPECT_TRUE(empty.refreshes.empty());

    CPendingStems pending(localizer);
    ASSERT_TRUE(pending.AddNoteResults(0, {Head(500, 132)}));
    ASSERT_TRUE(pending.AddNoteResults(1, {Head(500, 132)}));
    pending.Clear(); // the leak checker of the sanitizer build sees any record left behind
    EXPECT_FALSE(pending.HasLists());
    EXPECT_FALSE(pending.AddNoteResults(0, {Head(500, 132)}));
    EXPECT_EQ(pending.Commit(), 0);
}

} // namespace
