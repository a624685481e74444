// The new MIDI view dialog: what its list offers for each view kind, and what it answers.
#include "midiviews/ui/MidiNewView.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"

#include <QComboBox>
#include <QListWidget>
#include <gtest/gtest.h>

namespace {

// One part: its tempo track and two tracks of music.
struct TwoTrackModel {
    TwoTrackModel() {
        part = model.CreatePart(0);
        for (int i = 0; i < 2; ++i)
            part->AppendTrack(std::make_unique<CMidiTrack>(model.NewObjectId(), part, false));
    }
    CMidi model;
    CMidiPart* part = nullptr;
};

TEST(MidiNewView, TheOverviewListsPartsAndTheOtherKindsListTracks) {
    TwoTrackModel m;
    ASSERT_EQ(m.part->GetTrackCount(), 3);
    CMidiNewView dialog(&m.model, CMidiNewView::kOverview);
    ASSERT_EQ(dialog.List()->count(), 1);
    EXPECT_EQ(dialog.TrackOf(0), m.part->GetTrack(0));
    EXPECT_EQ(dialog.Kinds()->currentIndex(), CMidiNewView::kOverview);

    // The piano roll starts on the first track that is not a tempo track.
    dialog.ChooseKind(CMidiNewView::kPianoRoll);
    ASSERT_EQ(dialog.List()->count(), 3);
    EXPECT_EQ(dialog.TrackOf(dialog.List()->currentRow()), m.part->GetTrack(1));
    // The event list starts on the model's first track, the tempo track.
    dialog.ChooseKind(CMidiNewView::kEventList);
    EXPECT_EQ(dialog.TrackOf(dialog.List()->currentRow()), m.part->GetTrack(0));
    EXPECT_TRUE(dialog.List()->isEnabled());
    // Karaoke: filled but disabled.
    dialog.ChooseKind(CMidiNewView::kKaraoke);
    EXPECT_EQ(dialog.List()->count(), 3);
    EXPECT_FALSE(dialog.List()->isEnabled());

    dialog.ChooseKind(CMidiNewView::kPianoRoll);
    dialog.List()->setCurrentRow(2);
    dialog.accept();
    EXPECT_EQ(dialog.Kind(), CMidiNewView::kPianoRoll);
    EXPECT_EQ(dialog.Track(), m.part->GetTrack(2));
}

TEST(MidiNewView, AModelWithoutTracksGivesAnEmptyListAndNoTrack) {
    CMidi model;
    CMidiNewView dialog(&model, CMidiNewView::kPianoRoll);
    EXPECT_EQ(dialog.List()->count(), 0);
    dialog.accept();
    EXPECT_EQ(dialog.Track(), nullptr);
}

} // namespace
