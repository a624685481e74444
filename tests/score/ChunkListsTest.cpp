// Selected chunks of one kind, on one staff, in musical order.
#include "score/ChunkLists.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "tests/score/FixtureScores.h"

#include <gtest/gtest.h>

namespace {

using fixturescores::Builder;

// Copying into a vector lets one EXPECT_EQ check order and length together, by chunk pointer.
std::vector<CChunk*> Entries(const CChunkListManager& m) {
    return {m.List().begin(), m.List().end()};
}

TEST(ChunkLists, CollectFilterAndSortByKind) {
    treefix::TreeDocument doc;
    Builder b(doc, 2, 2, 20000);
    CStemChunk* late = b.Chord(1, 0, 0x1000, 0, 4, {2, 6});
    CStemChunk* first = b.Chord(0, 0, 0x6000, 0, 4, {1});
    CStemChunk* same = b.Chord(0, 0, 0x6000, 1, 4, {3});
    b.Rest(0, 0, 0x2000, 0, 4);
    CDurationChunk* rest = b.Event(0, 0, 0x2000)->GetVoiceChunk(0);
    CStemChunk* below = b.Chord(0, 1, 0x1000, 0, 4, {1});
    CNoteChunk* high = late->GetNoteHeadAt(1);
    CNoteChunk* low = late->GetNoteHeadAt(0);
    ASSERT_LT(low->GetHeight(), high->GetHeight());
    // The order matters here: same comes before first and high before low, so the sorted results
    // below differ from the collected order, while same and first share one position and show how
    // ties come out.
    const std::vector<CChunk*> selection = {late, high, rest, same, first, below, low, b.Event(0, 0, 0x6000)};

    CDurationChunkListManager durations;
    EXPECT_EQ(durations.Collect(selection), 5);
    // Filtering shrinks the list itself and returns what is left: of the five durations only below
    // is on staff 1, so four stay.
    EXPECT_EQ(durations.FilterByStaff(b.Staff(0)), 4);
    durations.Sort();
    // Equal keys keep their collection order; a later system sorts after every position of an earlier one.
    EXPECT_EQ(Entries(durations), (std::vector<CChunk*>{rest, same, first, late}));
    EXPECT_EQ(durations.GetFirst(), rest);
    EXPECT_EQ(durations.GetLast(), late);

    CStemListManager stems;
    EXPECT_EQ(stems.Collect(selection), 4);
    EXPECT_EQ(stems.FilterByStaff(b.Staff(1)), 1);
    EXPECT_EQ(stems.GetFirst(), below);
    // An empty list answers INT_MAX, so a smaller value means that the one remaining stem was
    // measured.
    EXPECT_LT(stems.GetLowestBottom(), INT_MAX);

    CNoteChunkListManager notes;
    EXPECT_EQ(notes.Collect(selection), 2);
    notes.Sort();
    EXPECT_EQ(Entries(notes), (std::vector<CChunk*>{low, high}));
    int32_t lowest = 0, highest = 0;
    notes.GetHeightRange(lowest, highest);
    EXPECT_EQ(lowest, low->GetHeight());
    EXPECT_EQ(highest, high->GetHeight());
    // Both notes belong to late's event, so filtering by the event of first leaves nothing.
    EXPECT_EQ(notes.FilterByEvent(first->GetVerticalEvent()), 0);

    CVeListManager events;
    EXPECT_EQ(events.Collect(selection), 1);
    EXPECT_EQ(events.FilterByStaff(b.Staff(1)), 0);
}

TEST(ChunkLists, EmptyListsAndLooseDurations) {
    CStemListManager stems;
    EXPECT_EQ(stems.GetFirst(), nullptr);
    EXPECT_EQ(stems.GetLast(), nullptr);
    EXPECT_EQ(stems.GetHighestTop(), 0);
    EXPECT_EQ(stems.GetLowestBottom(), INT_MAX);
    CNoteChunkListManager notes;
    // Neither start value equals the expected result, so the checks hold only if an empty list
    // still writes both outputs.
    int32_t lowest = 0, highest = 1;
    notes.GetHeightRange(lowest, highest);
    EXPECT_EQ(lowest, INT_MAX);
    EXPECT_EQ(highest, 0);
    // A rest outside any event has no staff to keep it.
    CRestChunk loose(1, 4, 0);
    CDurationChunkListManager durations;
    durations.Collect({&loose});
    // A null staff does not match the rest's missing staff; the rest is dropped.
    EXPECT_EQ(durations.FilterByStaff(nullptr), 0);
}

} // namespace
