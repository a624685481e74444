// Snapping notes to the grid: where starts and lengths land at the rounding boundaries, chords made equally
// long and cut at the next chord, and triplet groups left alone.
#include "playback/NoteSnapper.h"
#include "midi/Midi.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "tests/support/MidiGrid.h"

#include <gtest/gtest.h>

namespace {

struct Grid : bvtest::MidiGrid {
    // (absolute start, tied length) of every note that starts a chain, in column order.
    std::vector<std::pair<int32_t, int64_t>> Notes() const {
        std::vector<std::pair<int32_t, int64_t>> out;
        for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
            for (const auto& e : m->GetEvents())
                if (auto* n = dynamic_cast<CMidiNote*>(e.get());
                    n && n->GetStatus() == kStatusNoteOn && !n->GetTiePrevious())
                    out.emplace_back(n->GetAbsoluteTime(), n->GetTiedDuration(0));
        return out;
    }
};

using Notes = std::vector<std::pair<int32_t, int64_t>>;

CNoteSnapper Snapper(int32_t mode, int32_t grid) {
    CNoteSnapper s;
    s.mode = mode;
    s.tolerance = CNoteSnapper::ToleranceFor(grid);
    return s;
}

} // namespace

TEST(NoteSnapperTest, RoundingAtTheGridBoundaries) {
    struct Case {
        int32_t mode, value, grid, rounded;
    };
    for (const Case& c : {Case{2, 44, 30, 30}, Case{2, 45, 30, 30}, Case{2, 46, 30, 60}, Case{2, 60, 30, 60},
                          Case{2, 0, 30, 0}, Case{1, 31, 30, 60}, Case{1, 30, 30, 30}, Case{1, 1, 30, 30},
                          Case{0, 59, 30, 30}, Case{0, 29, 30, 0}, Case{0, 60, 30, 60}, Case{2, 7, 0, 7}}) {
        CNoteSnapper s;
        s.mode = c.mode;
        EXPECT_EQ(s.RoundToGrid(c.value, c.grid), c.rounded) << "mode " << c.mode << " value " << c.value;
    }
    // The start always goes to the nearest multiple, whatever the mode; an exact half goes down.
    EXPECT_EQ(CNoteSnapper::RoundToNearest(45, 30), 30);
    EXPECT_EQ(CNoteSnapper::RoundToNearest(46, 30), 60);
    // A third of the smallest grid, never 0.
    EXPECT_EQ(CNoteSnapper::ToleranceFor(30), 10);
    EXPECT_EQ(CNoteSnapper::ToleranceFor(2), 1);
    CNoteSnapper s;
    s.tolerance = 10;
    EXPECT_TRUE(s.IsOnGrid(69, 30));
    EXPECT_FALSE(s.IsOnGrid(70, 30));
    EXPECT_FALSE(s.IsOnGrid(50, 30));
    EXPECT_TRUE(s.IsOnGrid(51, 30));
}

TEST(NoteSnapperTest, StartsAndLengthsSnapByMode) {
    {
        Grid g;
        g.Note(0, 44, 30);
        g.Note(0, 145, 30);
        g.Note(0, 286, 30);
        CNoteSnapper s = Snapper(CNoteSnapper::kJustify, 30);
        s.SnapMeasure(g.Measure(0), 30, 30);
        EXPECT_EQ(g.Notes(), (Notes{{30, 30}, {150, 30}, {300, 30}}));
    }
    {
        Grid g;
        g.Note(0, 0, 31);
        CNoteSnapper s = Snapper(CNoteSnapper::kLengthen, 30);
        s.SnapMeasure(g.Measure(0), 30, 30);
        EXPECT_EQ(g.Notes(), (Notes{{0, 60}}));
    }
    {
        // Shortened to nothing, a note is deleted with its end.
        Grid g;
        g.Note(0, 0, 59);
        g.Note(0, 120, 29);
        CNoteSnapper s = Snapper(CNoteSnapper::kShorten, 30);
        s.SnapMeasure(g.Measure(0), 30, 30);
        EXPECT_EQ(g.Notes(), (Notes{{0, 30}}));
        EXPECT_EQ(g.Measure(0)->GetEventCount(), 2);
    }
    {
        // By note-off: 44..100 becomes 30..90, whatever the mode.
        Grid g;
        g.Note(0, 44, 56);
        CNoteSnapper s = Snapper(CNoteSnapper::kShorten, 30);
        s.SnapMeasureOnOff(g.Measure(0), 30, 30);
        EXPECT_EQ(g.Notes(), (Notes{{30, 60}}));
    }
}

TEST(NoteSnapperTest, TrackSnapCarriesNotesAcrossMeasureLines) {
    Grid g;
    // Late in the first measure: snaps onto the next measure's downbeat. A long note keeps its tie chain.
    g.Note(0, 470, 100);
    g.Note(1, 400, 250);
    CNoteSnapper s = Snapper(CNoteSnapper::kJustify, 120);
    s.SnapTrack(g.track, 120, 120);
    EXPECT_EQ(g.Notes(), (Notes{{480, 120}, {840, 240}}));
    CMidiNote* first = static_cast<CMidiNote*>(g.Measure(1)->GetEvents().front().get());
    EXPECT_EQ(first->GetTime(), 0);
    EXPECT_EQ(g.Measure(0)->GetEventCount(), 0);
    // The 240 ticks from 840 cross into the third measure: two notes tied, one end event.
    ASSERT_NE(g.Measure(2)->GetEventCount(), 0);
    auto* tail = dynamic_cast<CMidiNote*>(g.Measure(2)->GetEvents().front().get());
    ASSERT_NE(tail, nullptr);
    EXPECT_NE(tail->GetTiePrevious(), nullptr);
    EXPECT_EQ(tail->GetDuration(), 120);
}

TEST(NoteSnapperTest, ChordsEqualisedAndCutAtTheNextChord) {
    for (int32_t mode : {int32_t(CNoteSnapper::kJustify), int32_t(CNoteSnapper::kLengthen)}) {
        Grid g;
        g.Note(0, 0, 100, 60);
        g.Note(0, 0, 120, 64);
        g.Note(0, 0, 141, 67);
        g.Note(0, 120, 60, 72);
        CNoteSnapper s = Snapper(mode, 30);
        s.EqualizeChords(g.Measure(0), true);
        // Justify: 361 / 3 = 120, which just reaches the next chord; lengthen: 141, cut back to 120.
        EXPECT_EQ(g.Notes(), (Notes{{0, 120}, {0, 120}, {0, 120}, {120, 60}})) << "mode " << mode;
    }
    Grid g;
    g.Note(0, 0, 100, 60);
    g.Note(0, 0, 200, 64);
    g.Note(0, 120, 60, 72);
    CNoteSnapper s = Snapper(CNoteSnapper::kShorten, 30);
    // Without equalising only the overlap is cut.
    s.EqualizeChords(g.Measure(0), false);
    EXPECT_EQ(g.Notes(), (Notes{{0, 120}, {0, 120}, {120, 60}}));
}

TEST(NoteSnapperTest, TripletGroupsStayWhenAsked) {
    for (bool tuplets : {false, true}) {
        Grid g;
        // Three triplet eighths on the first beat, then a plain eighth slightly late.
        g.Note(0, 0, 40);
        g.Note(0, 40, 40);
        g.Note(0, 80, 40);
        g.Note(0, 125, 60);
        CNoteSnapper s = Snapper(CNoteSnapper::kJustify, 60);
        s.tuplets = tuplets;
        s.SnapMeasure(g.Measure(0), 60, 60);
        if (tuplets)
            EXPECT_EQ(g.Notes(), (Notes{{0, 40}, {40, 40}, {80, 40}, {120, 60}}));
        else
            EXPECT_EQ(g.Notes(), (Notes{{0, 60}, {60, 60}, {60, 60}, {120, 60}}));
    }
}

TEST(NoteSnapperTest, TripletGroupOffTheGridNeedsARestBackToTheNoteBefore) {
    for (bool overlap : {false, true}) {
        Grid g;
        // Two triplet eighths on the second and third triplet of the beat: the group opens with a rest of
        // one triplet unit. A note sounding into the first of them leaves no such rest: no group.
        if (overlap)
            g.Note(0, 0, 60, 55);
        g.Note(0, 40, 40);
        g.Note(0, 80, 40);
        CNoteSnapper s = Snapper(CNoteSnapper::kJustify, 60);
        s.tuplets = true;
        s.SnapMeasure(g.Measure(0), 60, 60);
        if (overlap)
            EXPECT_EQ(g.Notes(), (Notes{{0, 60}, {60, 60}, {60, 60}}));
        else
            EXPECT_EQ(g.Notes(), (Notes{{40, 40}, {80, 40}}));
    }
}

TEST(NoteSnapperTest, GridChoicesAndDurationTicks) {
    Grid g;
    const CMidi& model = g.doc.midi;
    const int32_t q = model.GetTicksPerQuarter();
    // "1/128", "1/1", "1/2", "1/4", "1/8", "1/8 Triplet", "1/16", "1/16 Triplet", "1/32", "1/32 Triplet".
    const int32_t want[] = {q / 32, 4 * q, 2 * q, q, q / 2, q / 3, q / 4, q / 6, q / 8, q / 12};
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(GridChoiceTicks(model, i), want[i]) << "entry " << i;
    EXPECT_EQ(GridChoiceTicks(model, -1), -1);
    EXPECT_EQ(GridChoiceTicks(model, 10), -1);
    // Each dot adds half of the previous addition; the ratio's remainder is handed back.
    int32_t remainder = -1;
    EXPECT_EQ(GetDurationTicks(model, 1, 1, 4, 1, &remainder), q + q / 2);
    EXPECT_EQ(remainder, 0);
    EXPECT_EQ(GetDurationTicks(model, 1, 1, 4, 2), q + q / 2 + q / 4);
    EXPECT_EQ(GetDurationTicks(model, 1, 7, 4, 0, &remainder), q / 7);
    EXPECT_EQ(remainder, q % 7);
}

TEST(NoteSnapperTest, WithARecorderTheSnappingIsOneUndoStepWithTheDirectResult) {
    auto fill = [](Grid& g) {
        g.Note(0, 7, 100);
        g.Note(0, 250, 300);
        g.Note(1, 470, 200); // to the next barline
        g.Note(2, 100, 5);   // too short: deleted
    };
    Grid direct;
    fill(direct);
    CNoteSnapper plain = Snapper(CNoteSnapper::kJustify, 120);
    plain.SnapTrack(direct.track, 120, 120);

    Grid g;
    fill(g);
    const Notes before = g.Notes();
    CNoteSnapper s = Snapper(CNoteSnapper::kJustify, 120);
    s.recorder = &g.doc.recorder;
    g.doc.recorder.Begin(44198);
    s.SnapTrack(g.track, 120, 120);
    g.doc.recorder.End();
    const Notes snapped = g.Notes();
    EXPECT_EQ(snapped, direct.Notes());
    EXPECT_NE(snapped, before);
    EXPECT_EQ(g.doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(g.doc.history.Undo());
    EXPECT_EQ(g.Notes(), before);
    ASSERT_TRUE(g.doc.history.Redo());
    EXPECT_EQ(g.Notes(), snapped);
}
