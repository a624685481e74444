#include "tests/undo/FakeDocument.h"

#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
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

TEST_F(MidiUpdateQueueTest, FlushRefreshesStaleTimingAndEmpties) {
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

TEST_F(MidiUpdateQueueTest, FlushRebuildsTheTempoMeasureOfAQueuedColumn) {
    // Two tempos whose times were changed behind the measure's back: only a rebuild puts them in order.
    auto disorder = [&](int column) {
        CMidiMeasure* tempoMeasure = At(column, 0);
        std::vector<CMidiTrackEvent*> added;
        for (int32_t time : {10, 20}) {
            auto tempo = std::make_unique<CMidiTempo>(doc.midi.NewObjectId());
            tempo->SetTimes(time, time);
            added.push_back(tempoMeasure->AddEvent(std::move(tempo)));
        }
        added[0]->SetTimes(30, 30);
    };
    auto times = [&](int column) {
        std::vector<int32_t> result;
        for (const auto& event : At(column, 0)->GetEvents())
            result.push_back(event->GetTime());
        return result;
    };
    disorder(1);
    disorder(2);
    // Only a measure of another track of column 1 is queued.
    At(1, 2)->QueueUpdate(false);
    part->GetUpdateQueue().Flush(false);
    EXPECT_EQ(times(1), (std::vector<int32_t>{20, 30}));
    EXPECT_EQ(times(2), (std::vector<int32_t>{30, 20})); // a column nobody queued is left alone
}

} // namespace
