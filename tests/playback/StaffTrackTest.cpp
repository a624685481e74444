// A new track of a MIDI part: a staff of the score part with its track, or a bare track of a part without a
// score; one undo step, undone and redone to the same files.
#include "midi/MidiFileWriter.h"
#include "midi/MidiStaffTrack.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "services/ZazStream.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "tests/support/MidiGrid.h"

#include <gtest/gtest.h>

using namespace midifix;

namespace {

// Calls CreateStaffTrack on a part with a score and on one without, and judges the result mainly
// by bytes. The MIDI file, and where there is one the score, is written out before and after the
// call, and undo and redo must give back equal vectors. MidiBytes flushes pending score changes
// before it builds, so that edits made through the score reach the bytes. Each snapshot must be
// taken at the moment it describes, as the documents are changed in place.
std::vector<uint8_t> MidiBytes(CMidi& midi) {
    midi.FlushScoreChanges();
    CMidiFileWriter writer(midi);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(writer.Build(0));
    return {writer.GetData(), writer.GetData() + writer.GetSize()};
}

std::vector<uint8_t> ScoreBytes(CScore& score) {
    CZazWriter zaz;
    score.WriteZAZ(zaz, false);
    return zaz.Bytes();
}

} // namespace

TEST(StaffTrack, AScorePartGetsANamedStaffWhoseTrackStandsWhereAsked) {
    MidiDocument doc;
    CPart* part = doc.MakePart(2, 2);
    doc.Melody(doc.Measure(part, 0), kNoteValueQuarter, {C4, D4, E4, F4});
    doc.Melody(doc.Measure(part, 1), kNoteValueWhole, {G4});
    doc.Finish();
    CMidiPart* midiPart = doc.midi.GetPart(0);
    ASSERT_EQ(midiPart->GetTrackCount(), 3);
    const auto score = ScoreBytes(*doc.score);
    const auto midi = MidiBytes(doc.midi);
    // Read after the setup, so the later check counts only what the call itself adds.
    const auto steps = doc.history.GetUndoCount();

    // After the first staff's track: the new staff stands between the two staves.
    CMidiTrack* made = CreateStaffTrack(doc.recorder, *midiPart, 2, "Flute");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(doc.history.GetUndoCount(), steps + 1);
    auto* staff = dynamic_cast<CStaff*>(made->GetScoreObject());
    ASSERT_NE(staff, nullptr);
    // Two staves have three tracks here, so track position 2 corresponds to staff index 1.
    EXPECT_EQ(staff->GetIndex(), 1);
    EXPECT_EQ(staff->GetName(), "Flute");
    EXPECT_EQ(staff->GetAbbreviation(), "Flute");
    EXPECT_EQ(part->GetSystemManager()->GetStaffCount(), 3);
    EXPECT_EQ(midiPart->GetTrackCount(), 4);
    EXPECT_EQ(midiPart->GetTrackIndex(made), 2);
    const auto scoreAfter = ScoreBytes(*doc.score);
    const auto midiAfter = MidiBytes(doc.midi);

    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(MidiBytes(doc.midi), midi);
    EXPECT_EQ(ScoreBytes(*doc.score), score);
    EXPECT_EQ(midiPart->GetTrackCount(), 3);
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(MidiBytes(doc.midi), midiAfter);
    EXPECT_EQ(ScoreBytes(*doc.score), scoreAfter);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(MidiBytes(doc.midi), midi);
}

TEST(StaffTrack, APartWithoutAScoreGetsABareTrackWithAMeasureInEveryColumn) {
    bvtest::MidiGrid grid;
    grid.Note(0, 0, 240);
    const auto before = MidiBytes(grid.doc.midi);
    const int32_t tracks = grid.part->GetTrackCount();
    const auto steps = grid.doc.history.GetUndoCount();

    // The track count itself is still accepted below and appends. The step count was read before
    // these refused calls, so steps + 1 also shows that they leave no undo step.
    for (const int32_t refused : {-1, tracks + 1})
        EXPECT_EQ(CreateStaffTrack(grid.doc.recorder, *grid.part, refused, "x"), nullptr) << refused;
    CMidiTrack* made = CreateStaffTrack(grid.doc.recorder, *grid.part, tracks, "Bass");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(grid.doc.history.GetUndoCount(), steps + 1);
    EXPECT_EQ(made->GetName(), "Bass");
    EXPECT_EQ(grid.part->GetTrackIndex(made), tracks);
    for (int32_t c = 0; c < grid.part->GetSystemCount(); ++c)
        EXPECT_NE(grid.part->GetSystem(c)->GetMeasureOfTrack(made), nullptr) << c;
    const auto after = MidiBytes(grid.doc.midi);
    // If the bytes were equal here, the undo and redo comparisons below would prove nothing.
    EXPECT_NE(after, before);

    ASSERT_TRUE(grid.doc.history.Undo());
    EXPECT_EQ(MidiBytes(grid.doc.midi), before);
    EXPECT_EQ(grid.part->GetTrackCount(), tracks);
    ASSERT_TRUE(grid.doc.history.Redo());
    EXPECT_EQ(MidiBytes(grid.doc.midi), after);
}
