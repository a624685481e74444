/*
 * Checks the in-memory MIDI model, where a part holds tracks and columns and a measure sits where
 * a track crosses a column. Tests that need ids or view notifications start from a FakeDocument,
 * create a part on its midi member, add columns with AddSystem and then read the same measures
 * back from the track and from the column, so that both sides of a link are compared. The
 * document's hints list collects what the model announces, and it is cleared just before a change
 * whose announcements are compared. Start ticks are never set directly here: they follow from the
 * lengths of the columns before.
 */
#include "tests/undo/FakeDocument.h"

#include "midi/Midi.h"
#include "midi/MidiHints.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "score/ScoreObject.h"
#include "score/Tags.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace bvtest;

namespace {

using Hint = FakeDocument::SentHint;

// This model stands alone, without the FakeDocument used further down, which is why NewObjectId
// has nowhere to take an id from and answers 0.
TEST(MidiModelTest, NewModelDefaults) {
    CMidi midi;
    EXPECT_EQ(midi.GetTicksPerQuarter(), 120);
    EXPECT_EQ(midi.GetSnapCommand(), 22404);
    // The step of a new model is 1 although choosing the same command, 22404, through SetSnap
    // gives 60 in the next test. The default command does not imply its step.
    EXPECT_EQ(midi.GetSnapStep(), 1);
    EXPECT_EQ(midi.GetCursorTick(), -1);
    EXPECT_TRUE(midi.IsPlayAll());
    EXPECT_FALSE(midi.IsLoopPlayback());
    EXPECT_EQ(midi.GetGeneralTransposition(), 0);
    // Ports 0 to 31 have a volume. Index 32 is the first one outside, and the getter answers 0 for
    // it instead of reading on.
    for (int port = 0; port < 32; ++port) {
        EXPECT_EQ(midi.GetPortVolumeLeft(port), 0xCCCC);
        EXPECT_EQ(midi.GetPortVolumeRight(port), 0xCCCC);
    }
    EXPECT_EQ(midi.GetPortVolumeRight(32), 0);
    EXPECT_EQ(midi.GetPartCount(), 0);
    EXPECT_EQ(midi.GetEndTick(), 0);
    EXPECT_EQ(midi.NewObjectId(), 0) << "no document, no ids";
}

TEST(MidiModelTest, SnapStepsAndTransposition) {
    CMidi midi;
    struct Case {
        int32_t command, step;
    };
    // At 120 ticks a quarter, 22402 gives four quarters (480), 22404 half a quarter (60) and 22405
    // a third of one (40). The command is kept as passed, even 99999, which gets the step 3.
    for (const Case& c : {Case{22405, 40}, Case{22401, 1}, Case{22404, 60}, Case{22402, 480}, Case{22410, 10},
                          Case{99999, 3}}) {
        midi.SetSnap(c.command);
        EXPECT_EQ(midi.GetSnapStep(), c.step) << c.command;
        EXPECT_EQ(midi.GetSnapCommand(), c.command);
    }
    // The argument does not divide the whole note: 1 gives 960, eight quarters, and 4 gives 120,
    // one quarter. Both results fit a halving at each number: 960, 480, 240, 120.
    EXPECT_EQ(midi.GetNoteValueTicks(1), 960);
    EXPECT_EQ(midi.GetNoteValueTicks(4), 120);
    // The transposition is held within 24 semitones either way, so 30 becomes 24 and -30 becomes
    // -24.
    midi.SetGeneralTransposition(30);
    EXPECT_EQ(midi.GetGeneralTransposition(), 24);
    midi.SetGeneralTransposition(-30);
    EXPECT_EQ(midi.GetGeneralTransposition(), -24);
}

TEST(MidiModelTest, NewPartHasOneTempoTrackAndNoColumns) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    ASSERT_NE(part, nullptr);
    EXPECT_GT(part->GetId(), 0);
    EXPECT_EQ(part->GetIndex(), 0);
    ASSERT_EQ(part->GetTrackCount(), 1);
    EXPECT_TRUE(part->GetFirstTrack()->IsTempoTrack());
    // With true the tempo track is left out of the count, so a new part answers 0 here and 1
    // above.
    EXPECT_EQ(part->GetTrackCount(true), 0);
    EXPECT_EQ(part->GetSystemCount(), 0);
    EXPECT_EQ(doc.midi.FindPartById(part->GetId()), part);
    // The part is announced before its tempo track, and both hints carry -1 rather than an id. The
    // order matters, since the lists are compared element by element.
    EXPECT_EQ(doc.hints, (std::vector<Hint>{{kHintPartInsert, -1}, {kHintTrackInsert, -1}}));

    // A column for the other tracks only gives the tempo track nothing in a part without a score part.
    CMidiSystem* bare = part->AddSystem(false);
    EXPECT_EQ(bare->GetMeasure(0), nullptr);
    CMidiSystem* full = part->AddSystem(true);
    ASSERT_NE(full->GetMeasure(0), nullptr);
    // The links have to agree in both directions: the column's slot names the measure, and the
    // measure names its column and its track.
    EXPECT_EQ(full->GetMeasure(0)->GetSystem(), full);
    EXPECT_EQ(full->GetMeasure(0)->GetTrack(), part->GetFirstTrack());
    EXPECT_EQ(full->GetTempoTrackMeasure(), full->GetMeasure(0));
}

TEST(MidiModelTest, AccessorsByIndexAnswerNullOutsideTheirLists) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    CMidiSystem* column = part->AddSystem(true);
    ASSERT_EQ(column->GetSlotCount(), 1);
    // The lists hold one entry, so 1 is the first index past the end. The two extreme values would
    // show an index check that overflows.
    for (int32_t i : {-1, 1, 1000, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(doc.midi.GetPart(i), nullptr) << i;
        EXPECT_EQ(part->GetTrack(i), nullptr) << i;
        EXPECT_EQ(column->GetMeasure(i), nullptr) << i;
        column->SetMeasure(i, nullptr); // ignored, not written past the slots
    }
    EXPECT_EQ(doc.midi.GetPart(0), part);
    EXPECT_EQ(part->GetTrack(0), part->GetFirstTrack());
    // The measure in slot 0 is still there, so none of the ignored SetMeasure calls with null
    // landed on it.
    EXPECT_NE(column->GetMeasure(0), nullptr);
}

TEST(MidiModelTest, ColumnsChainTheirStartTicks) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    CMidiSystem* first = part->AddSystem(true);
    CMidiSystem* second = part->AddSystem(true);
    CMidiSystem* third = part->AddSystem(true);
    // A new column is one 4/4 measure at 120 ticks a quarter, 480 ticks, so the second one starts
    // at 480.
    EXPECT_EQ(second->GetStartTick(), 480);
    first->SetMeasureCount(3); // a multi-measure column
    // Three measures make the first column 3 * 480 = 1440 ticks long. The second then runs from
    // 1440 to 1920 and the third from 1920 to 2400, without a call on either.
    EXPECT_EQ(second->GetStartTick(), 1440);
    EXPECT_EQ(third->GetStartTick(), 1920);
    EXPECT_EQ(part->GetEndTick(), 2400);
    // Offsets count measures, not columns: three in the first column and one in the second come
    // before the third.
    EXPECT_EQ(part->GetMeasureOffset(third), 4);
    EXPECT_EQ(part->GetLastMeasureNumber(), 5);
    // Tick 1440 is both the end of the first column and the start of the second. False picks the
    // column that starts there, true the one that ends there. A tick before 0 falls to the first
    // column.
    EXPECT_EQ(part->FindSystemAtTick(1440, false), second);
    EXPECT_EQ(part->FindSystemAtTick(1440, true), first);
    EXPECT_EQ(part->FindSystemAtTick(-5, false), first);
    // A column has at least one measure, so 0 is raised to 1 and the first column is 480 ticks
    // long again.
    first->SetMeasureCount(0);
    EXPECT_EQ(first->GetMeasureCount(), 1);
    // Removing the middle column moves the third up to index 1 and to tick 480, and its measure
    // leaves the tempo track too, which keeps two.
    part->RemoveSystem(second, true);
    EXPECT_EQ(third->GetIndex(), 1);
    EXPECT_EQ(third->GetStartTick(), 480);
    EXPECT_EQ(part->GetFirstTrack()->GetMeasureCount(), 2);
    // Two columns reach tick 960. Tick 2000 lies in the fifth, from 1920 to 2400, so three more
    // are appended.
    part->EnsureSystemAtTick(2000, false);
    EXPECT_EQ(part->GetSystemCount(), 5);
}

TEST(MidiModelTest, DamagedLengthsStopAtTheTimelineBounds) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    std::vector<CMidiSystem*> columns;
    for (int i = 0; i < 20; ++i)
        columns.push_back(part->AddSystem(true));
    // A multi-measure rest of 2^25 measures of 480 ticks, as a damaged score asked for.
    columns[0]->SetMeasureCount(33554432);
    // 2^25 * 480 is 16106127360, more than 32 bits hold. The length stops at kMaxLengthTicks, and
    // the next start is built from that bounded length.
    EXPECT_EQ(columns[0]->GetLengthTicks(), CMidiSystem::kMaxLengthTicks);
    EXPECT_EQ(columns[1]->GetStartTick(), CMidiSystem::kMaxLengthTicks);
    // A time signature of 2^31 - 1 quarters, and a negative one.
    columns[1]->SetTimeSignature(INT32_MAX, 4, 24, 8);
    EXPECT_EQ(columns[1]->GetSignatureMeasureLength(), CMidiSystem::kMaxLengthTicks);
    EXPECT_EQ(columns[1]->GetLengthAtDivision(960), CMidiSystem::kMaxLengthTicks);
    // A negative numerator gives the length 0, not a negative one, so a following column cannot
    // start before this one.
    columns[1]->SetTimeSignature(-3, 4, 24, 8);
    EXPECT_EQ(columns[1]->GetLengthTicks(), 0);
    // Back to 4/4, because with the length 0 this column would not grow with its measure count in
    // the loop below.
    columns[1]->SetTimeSignature(4, 4, 24, 8);
    // Every column that long: the starts stop growing, and a start plus a length still fits.
    for (CMidiSystem* column : columns)
        column->SetMeasureCount(33554432);
    EXPECT_EQ(columns.back()->GetStartTick(), CMidiSystem::kMaxStartTick);
    EXPECT_EQ(part->GetEndTick(), CMidiSystem::kMaxStartTick + CMidiSystem::kMaxLengthTicks);
}

TEST(MidiModelTest, InsertingATrackWithMoreMeasuresThanColumnsAppendsColumns) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    part->AddSystem(true);
    part->AddSystem(true);
    // The track is filled while it is still outside the part, so its measures have no column yet.
    // InsertTrack pairs them with the columns by position and appends a column for the third.
    auto track = std::make_unique<CMidiTrack>(doc.midi.NewObjectId(), part, false);
    for (int i = 0; i < 3; ++i)
        track->AppendMeasure(std::make_unique<CMidiMeasure>(doc.midi.NewObjectId()), nullptr);
    // Ownership moves into the part with the insertion, so a plain pointer is kept for the checks.
    CMidiTrack* inserted = track.get();
    ASSERT_TRUE(part->InsertTrack(1, std::move(track)));
    ASSERT_EQ(part->GetSystemCount(), 3);
    CMidiSystem* third = part->GetSystem(2);
    EXPECT_EQ(third->GetMeasure(0), nullptr) << "the tempo track has no measure in the new column";
    EXPECT_EQ(third->GetMeasure(1), inserted->GetMeasureAt(2));
    EXPECT_EQ(inserted->GetMeasureAt(2)->GetSystem(), third);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(part->GetSystem(i)->GetMeasureOfTrack(inserted), inserted->GetMeasureAt(i));
    // The part has two tracks by now, so index 5 is past the end and the insertion is refused.
    EXPECT_FALSE(part->InsertTrack(5, std::make_unique<CMidiTrack>(99, part, false)));
}

TEST(MidiModelTest, TrackNumbersAndNavigationAcrossParts) {
    FakeDocument doc;
    CMidiPart* first = doc.midi.CreatePart(0);
    CMidiPart* second = doc.midi.CreatePart(1);
    // Track numbers run on across parts. The first part has just its tempo track, number 0, so the
    // second part starts at 1, and at 2 once the first part gains a track.
    EXPECT_EQ(second->GetFirstTrackNumber(), 1);
    first->AppendTrack(std::make_unique<CMidiTrack>(doc.midi.NewObjectId(), first, false));
    EXPECT_EQ(second->GetFirstTrackNumber(), 2);
    EXPECT_EQ(second->GetFirstTrack()->GetGlobalNumber(), 2);

    CMidiTrack* a = first->GetTrack(0);
    CMidiTrack* b = first->GetTrack(1);
    CMidiTrack* c = second->GetTrack(0);
    // Null stands for a place outside the list: next from null is the first track, previous from
    // null the last. The step from b to c crosses from one part into the other.
    EXPECT_EQ(doc.midi.GetNextTrack(nullptr), a);
    EXPECT_EQ(doc.midi.GetNextTrack(a), b);
    EXPECT_EQ(doc.midi.GetNextTrack(b), c);
    EXPECT_EQ(doc.midi.GetNextTrack(c), nullptr);
    EXPECT_EQ(doc.midi.GetPreviousTrack(nullptr), c);
    EXPECT_EQ(doc.midi.GetPreviousTrack(c), b);
    EXPECT_EQ(doc.midi.GetPreviousTrack(a), nullptr);
    EXPECT_EQ(doc.midi.GetFirstTrack(), a);
    EXPECT_EQ(doc.midi.GetNextPart(nullptr), first);
    EXPECT_EQ(doc.midi.GetPreviousPart(first), nullptr);
}

TEST(MidiModelTest, RemovingTracksAndPartsTellsTheViewsBeforeAndAfter) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    part->AddSystem(true);
    part->AppendTrack(std::make_unique<CMidiTrack>(doc.midi.NewObjectId(), part, false));
    CMidiTrack* drums = part->GetTrack(1);
    part->SetDrumTrack(drums);
    EXPECT_TRUE(drums->IsDrumTrack());
    EXPECT_TRUE(part->CanDeleteTrack(drums));
    EXPECT_FALSE(part->CanDeleteTrack(part->GetFirstTrack())) << "the tempo track stays";
    // The id is read before the removal, so that the expected hints need not reach through the
    // pointer afterwards.
    const int32_t drumsId = drums->GetId();
    // Drops the hints from building the part, leaving those of the removal for the comparison.
    doc.hints.clear();
    part->RemoveTrack(drums, true);
    // Removing the track also clears the part's reference to it as drum track and takes its slot
    // out of the column, where the tempo track's slot remains.
    EXPECT_EQ(part->GetDrumTrack(), nullptr);
    EXPECT_EQ(part->GetSystem(0)->GetSlotCount(), 1);
    EXPECT_EQ(doc.hints,
              (std::vector<Hint>{{kHintTrackRemoveBefore, drumsId}, {kHintTrackRemoveAfter, drumsId}}));

    CMidiPart other(77, nullptr);
    EXPECT_EQ(doc.midi.RemovePart(&other, true), nullptr) << "a part of no model changes nothing";
    const int32_t partId = part->GetId();
    doc.hints.clear();
    // The removed part is handed to the caller, who owns it from here, so the pointer can still be
    // compared.
    std::unique_ptr<CMidiPart> removed = doc.midi.RemovePart(part, false);
    ASSERT_EQ(removed.get(), part);
    EXPECT_EQ(doc.midi.GetPartCount(), 0);
    EXPECT_EQ(doc.hints,
              (std::vector<Hint>{{kHintPartRemoveBefore, partId}, {kHintPartRemoveAfter, partId}}));
}

TEST(MidiModelTest, RemovingAMeasureWithShiftMovesTheLaterOnesUp) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    for (int i = 0; i < 3; ++i)
        part->AddSystem(true);
    CMidiTrack* track = part->GetFirstTrack();
    CMidiMeasure* second = track->GetMeasureAt(1);
    CMidiMeasure* third = track->GetMeasureAt(2);
    // Queued first, so that the check below can see the removal take the measure out of the part's
    // update queue.
    second->QueueUpdate(false);
    // The first flag closes the gap: the third measure moves from column 2 into column 1. The
    // column itself stays, with an empty slot for this track.
    std::unique_ptr<CMidiMeasure> removed = track->RemoveMeasure(second, true, false);
    ASSERT_EQ(removed.get(), second);
    EXPECT_TRUE(part->GetUpdateQueue().IsEmpty()) << "a removed measure leaves the queue";
    EXPECT_EQ(part->GetSystem(1)->GetMeasure(0), third);
    EXPECT_EQ(third->GetSystem(), part->GetSystem(1));
    EXPECT_EQ(part->GetSystem(2)->GetMeasure(0), nullptr);
    EXPECT_EQ(removed->GetTrack(), nullptr);
    EXPECT_EQ(track->RemoveMeasure(removed.get(), false, true), nullptr) << "not in the track any more";
    // Two measures are left in the track, so index 5 lies past its end.
    EXPECT_FALSE(track->InsertMeasure(5, std::make_unique<CMidiMeasure>(1), nullptr));
}

TEST(MidiModelTest, LinkedMeasuresAreFoundByTheirScorePartner) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    CMidiSystem* system = part->AddSystem(true);
    CMidiMeasure* measure = system->GetMeasure(0);
    // The score object is a local that the model does not own. SetScoreObject links both sides,
    // which is why GetMidiObject answers the measure below.
    CScoreObject scoreMeasure(kTagMeasure, 5);
    measure->SetScoreObject(&scoreMeasure);
    EXPECT_EQ(system->FindMeasureByLink(&scoreMeasure), measure);
    EXPECT_EQ(part->GetFirstTrack()->FindMeasureByLink(&scoreMeasure), measure);
    EXPECT_EQ(scoreMeasure.GetMidiObject(), measure);
    // Removing the column for everything destroys the measure and clears the score side's link.
    part->RemoveSystem(system, true);
    EXPECT_EQ(scoreMeasure.GetMidiObject(), nullptr);
}

} // namespace

namespace {

TEST(MidiModelTest, NoMeasureKeepsARemovedColumn) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    for (int i = 0; i < 3; ++i)
        part->AddSystem(true);
    CMidiTrack* track = part->GetFirstTrack();
    CMidiMeasure* last = track->GetMeasureAt(2);
    // A gap in the track: the next appended measure takes the column its last measure is in.
    track->RemoveMeasure(track->GetMeasureAt(1), false, true);
    // The track now has measures in columns 0 and 2. The appended one joins column 2, so two
    // measures name a column that has one slot for the track.
    ASSERT_TRUE(track->AppendMeasure(std::make_unique<CMidiMeasure>(doc.midi.NewObjectId()), nullptr));
    part->RemoveSystem(part->GetSystem(2), true);
    // The older measure is still in the track but must not keep a pointer to the destroyed column.
    // Without a column its length is 0.
    EXPECT_EQ(last->GetSystem(), nullptr);
    EXPECT_EQ(last->GetLengthTicks(), 0);
}

} // namespace

TEST(MidiModelTest, ScoreDurationsBecomeTicksOfTheModel) {
    // Score durations count 172032 units to the whole note; a system without a model uses 120 ticks a
    // quarter.
    CMidiSystem system(1, nullptr);
    ASSERT_EQ(system.GetTicksPerQuarter(), 120);
    struct Case {
        int32_t units;
        int32_t ticks;
    };
    // The expected ticks are units * 480 / 172032. For 14336 that is 40, a third of a quarter, and
    // for 64512 it is 180, a dotted quarter.
    for (const Case& c : {Case{0, 0}, Case{172032, 480}, Case{43008, 120}, Case{21504, 60}, Case{64512, 180},
                          Case{14336, 40}}) {
        EXPECT_EQ(system.ScoreDurationToTicks(c.units), c.ticks) << c.units;
    }
}
