#include "tests/undo/FakeDocument.h"

#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/MidiUpdateQueue.h"

#include <gtest/gtest.h>

using namespace bvtest;

namespace {

class MidiUpdateQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        part = doc.midi.CreatePart(0);
        for (int i = 0; i < 3; ++i)
            part->AppendTrack(std::make_unique<CMidiTrack>(doc.midi.NewObjectId(), part, false));
        part->AddSystem(true);
        part->AddSystem(true);
        part->AddSystem(true);
    }
    // The measure of track t in column s (both counted from 0).
    CMidiMeasure* At(int s, int t) { return part->GetSystem(s)->GetMeasure(t); }

    FakeDocument doc;
    CMidiPart* part = nullptr;
};

TEST_F(MidiUpdateQueueTest, KeepsColumnOrderWithTheFirstTrackLast) {
    CMidiUpdateQueue queue;
    queue.Add(At(2, 0));
    queue.Add(At(1, 0));
    queue.Add(At(1, 3));
    EXPECT_EQ(queue.GetQueued(), (std::list<CMidiMeasure*>{At(1, 3), At(1, 0), At(2, 0)}));
    EXPECT_EQ(queue.GetPending(), (std::list<CMidiMeasure*>{At(2, 0), At(1, 0), At(1, 3)}));
}

TEST_F(MidiUpdateQueueTest, AMeasureIsQueuedOnce) {
    CMidiUpdateQueue queue;
    queue.Add(At(0, 1));
    queue.Add(At(0, 1));
    queue.Add(nullptr);
    EXPECT_EQ(queue.GetQueued().size(), 1u);
    EXPECT_EQ(queue.GetPending().size(), 1u);
    queue.Remove(At(0, 1));
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(queue.GetPending().empty());
}

TEST_F(MidiUpdateQueueTest, FlushQueuesTheTempoMeasureOfEveryColumnAndEmpties) {
    CMidiUpdateQueue& queue = part->GetUpdateQueue();
    At(0, 2)->QueueUpdate(false);
    At(2, 1)->QueueUpdate(false);
    // The first stale column of a queued measure refreshes the start ticks from there on.
    part->GetSystem(0)->MarkTimingStale();
    part->GetSystem(2)->MarkTimingStale();
    queue.Flush(true);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_TRUE(queue.GetPending().empty());
    EXPECT_FALSE(part->GetSystem(0)->IsTimingStale());
    EXPECT_FALSE(part->GetSystem(2)->IsTimingStale());
    queue.Flush(true); // an empty queue: nothing to do
    EXPECT_TRUE(queue.IsEmpty());
}

} // namespace
