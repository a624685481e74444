/*
 * Checks selecting, marking and highlighting by ranges of ticks, started from the track, the part
 * or the whole model. The fixture keeps its notes by absolute tick, so a selection reads as a list
 * of ticks. Marks can be set directly or taken from the selection, which then has to be made
 * first.
 */
#include "tests/undo/FakeDocument.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

#include <gtest/gtest.h>

namespace {

// One part of one music track over three 4/4 columns of 480 ticks, with a note every 100 ticks on channel
// 0 and a marker text event at tick 150.
class MidiSelection : public ::testing::Test {
protected:
    void SetUp() override {
        part = doc.midi.CreatePart(0);
        track = new CMidiTrack(doc.midi.NewObjectId(), part, false);
        part->AppendTrack(std::unique_ptr<CMidiTrack>(track));
        for (int i = 0; i < 3; ++i)
            part->AddSystem(true);
        // A note's time counts from the start of its measure: tick 500 falls in the second column,
        // which starts at 480, and is stored as 20. The loop makes 15 notes, the last at 1400.
        for (int32_t tick = 0; tick < 1440; tick += 100) {
            CMidiMeasure* m = track->FindMeasureAtTick(tick, false);
            const int32_t at = tick - m->GetSystem()->GetStartTick();
            notes[tick] = static_cast<CMidiNote*>(
                m->AddEvent(std::make_unique<CMidiNote>(doc.midi.NewObjectId(), 60, 90, at, 10)));
        }
        auto text = std::make_unique<CMidiMetaText>(doc.midi.NewObjectId(), kMetaMarker);
        text->SetTimes(150, 150);
        marker = track->GetFirstMeasure()->AddEvent(std::move(text));
    }
    // The map is ordered, so the ticks come out ascending whatever the order of selection. The
    // marker is not in it and is checked apart.
    std::vector<int32_t> Selected() const {
        std::vector<int32_t> ticks;
        for (auto& [tick, note] : notes)
            if (note->IsSelected())
                ticks.push_back(tick);
        return ticks;
    }

    bvtest::FakeDocument doc;
    CMidiPart* part = nullptr;
    CMidiTrack* track = nullptr;
    std::map<int32_t, CMidiNote*> notes;
    CMidiTrackEvent* marker = nullptr;
};

using V = std::vector<int32_t>;

} // namespace

TEST_F(MidiSelection, RangesAreInclusiveAndCrossMeasures) {
    ASSERT_EQ(track->GetMeasureCount(), 3);
    // Both ends belong to the range, and -1 as the mask has every channel bit set.
    track->SelectRange(100, 200, -1);
    EXPECT_EQ(Selected(), (V{100, 200}));
    EXPECT_TRUE(marker->IsSelected());
    EXPECT_EQ(track->GetRangeStart(), 100);
    track->DeselectAll(true);
    EXPECT_EQ(Selected(), V{});
    EXPECT_EQ(track->GetRangeStart(), -1);
    EXPECT_FALSE(track->HasSelection());
    // Across a barline: the measures inside the range go whole.
    track->SelectRange(400, 1000, -1);
    EXPECT_EQ(Selected(), (V{400, 500, 600, 700, 800, 900, 1000}));
    EXPECT_TRUE(track->HasSelection());
}

TEST_F(MidiSelection, ChannelMaskAndStartsBeyondTheEnd) {
    // Only the percussion channel: no note of channel 0, but the channel-less marker.
    doc.midi.SelectRange(0, 300, 1 << 9);
    EXPECT_EQ(Selected(), V{});
    EXPECT_TRUE(marker->IsSelected());
    doc.midi.DeselectAll(true);
    // A start beyond the model's end selects everything.
    doc.midi.SelectRange(100000, -1, -1);
    EXPECT_EQ(Selected().size(), notes.size());
    EXPECT_EQ(doc.midi.GetRangeStart(), -1);
}

TEST_F(MidiSelection, MarkingFollowsTheSelection) {
    track->SetMarkedAll(true, true);
    EXPECT_TRUE(notes[0]->IsMarked());
    track->SelectRange(500, 600, -1);
    // The marks are replaced, not added to: note 0 loses the one set above. Both selected notes
    // lie in the second column, ticks 480 to 959, so system 1 reports a marked measure and system
    // 0 none.
    part->MarkAllFromSelection(true);
    EXPECT_FALSE(notes[0]->IsMarked());
    EXPECT_TRUE(notes[500]->IsMarked());
    EXPECT_TRUE(track->IsMarked());
    int32_t first = -1, last = -1;
    EXPECT_TRUE(part->GetSystem(1)->HasMarkedMeasures(&first, &last));
    EXPECT_EQ(first, track->GetIndex());
    EXPECT_EQ(last, track->GetIndex());
    EXPECT_FALSE(part->GetSystem(0)->HasMarkedMeasures());
    part->HighlightAll(true);
    EXPECT_TRUE(notes[1300]->IsHighlighted());
    EXPECT_TRUE(part->IsHighlighted());
    // With false the notes lose their highlight while the part keeps its own.
    part->UnhighlightAll(false);
    EXPECT_FALSE(notes[1300]->IsHighlighted());
    EXPECT_TRUE(part->IsHighlighted());
}
