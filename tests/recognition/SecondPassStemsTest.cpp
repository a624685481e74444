// The checks of the stem records the second sign pass adds: heads against the stave and against the heads
// the stave's stems already hold, end boxes and the record's rectangle.
#include "recognition/control/Localizer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace recognition;

namespace {

// A page record with one flat stave: lines 20 pixels apart, the top line at 200.
struct OneStave : ::testing::Test {
    OneStave() {
        page = std::make_unique<TPageRecord>();
        TStaveRecord& r = page->staves[0];
        r.left = 0;
        r.right = 3000;
        r.spacing = 20;
        r.lineWeight = 10;
        r.sampleCount = 2;
        r.samples[1].x = 3000;
        for (int line = 0; line < 5; ++line)
            r.samples[0].y[line] = r.samples[1].y[line] = 200 + 20 * line;
        page->staveCount = 1;
        localizer = std::make_unique<CLocalizer>(nullptr, page.get());
    }
    // A head of the given step, 24 wide and 18 high, centred on its step's row.
    static TLocRect HeadAt(int left, int step, int shift = 0) {
        const int y = 280 - (step - 128) * 10 + shift;
        return {left, y - 9, left + 24, y + 9};
    }
    std::vector<int> Steps(const CLocStem& stem) const {
        std::vector<int> out;
        for (int i = 0; i < stem.NoteCount(); ++i)
            out.push_back(stem.Note(i).position);
        return out;
    }

    std::unique_ptr<TPageRecord> page;
    std::unique_ptr<CLocalizer> localizer;
};

TEST_F(OneStave, HeadsOffTheirStepOrHeldByAStemAlreadyAreDropped) {
    // A stem of the stave holds a head at step 130 at x 500.
    CLocStem held;
    held.Reset(localizer.get());
    held.AddNoteFromBox(130, HeadAt(500, 130));
    CLocStave& stave = *localizer->GetStave(0);
    stave.InsertStemAt(0, held);

    CLocStem record;
    record.Reset(localizer.get());
    record.AddNoteFromBox(134, HeadAt(800, 134, 9));   // 0.9 of a step off: kept
    record.AddNoteFromBox(138, HeadAt(800, 138, -11)); // 1.1 steps off: dropped
    record.AddNoteFromBox(130, HeadAt(504, 130));      // the head held at 500: dropped with flag 0
    CLocStem again = record;
    localizer->CheckNoteHeads(record, 0, 0);
    EXPECT_EQ(Steps(record), (std::vector<int>{134}));
    localizer->CheckNoteHeads(again, 0, 1);
    EXPECT_EQ(Steps(again), (std::vector<int>{134, 130}));
    EXPECT_THROW(
        {
            try {
                localizer->CheckNoteHeads(record, 5, 0);
            } catch (const CLocExc&) {
                throw 0;
            }
        },
        int);
}

TEST_F(OneStave, EndBoxesMeetingTheRectangleAreNoLongerToBeTested) {
    CLocStem stem;
    stem.Reset(localizer.get());
    stem.stemBox = {1000, 150, 1003, 300};
    struct Case {
        TShortRect rect;
        uint32_t left; // flags left of 0x300
    };
    // The rectangle widened by a tenth of the staff space (2 pixels) meets an end box (the stem's width
    // tall, edges exclusive) across a gap of one row, not of two.
    const Case cases[] = {
        {{990, 130, 1010, 149}, CLocStem::kTestBottomEnd},
        {{990, 130, 1010, 148}, CLocStem::kTestTopEnd | CLocStem::kTestBottomEnd},
        {{990, 301, 1010, 320}, CLocStem::kTestTopEnd},
        {{990, 302, 1010, 320}, CLocStem::kTestTopEnd | CLocStem::kTestBottomEnd},
        {{990, 140, 1010, 320}, 0},
    };
    for (const Case& c : cases) {
        stem.flags = CLocStem::kTestTopEnd | CLocStem::kTestBottomEnd | 0x1;
        localizer->TestEndBoxes(stem, c.rect);
        EXPECT_EQ(stem.flags, c.left | 0x1) << c.rect.top << " " << c.rect.bottom;
    }
}

TEST_F(OneStave, AStemlessRecordsRectangleIsItsHeadsAndDots) {
    CLocStem record;
    record.Reset(localizer.get());
    record.AddNoteFromBox(132, HeadAt(700, 132));
    record.AddNoteFromBox(136, HeadAt(702, 136));
    record.RemoveNote(1);
    record.dots = 1;
    record.dotsRight = 740;
    localizer->RecomputeStemRect(record, 1);
    EXPECT_EQ(record.stemBox.left, 700);
    EXPECT_EQ(record.stemBox.right, 724);
    EXPECT_EQ(record.stemBox.top, 231);
    EXPECT_EQ(record.stemBox.bottom, 249);
    EXPECT_EQ(record.fullBox.right, 740);
    EXPECT_EQ(record.rect.right, 740);
    EXPECT_EQ(record.notesBox.right, 724);
}

} // namespace
