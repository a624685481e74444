#include "notation/VoicesStruct.h"

#include <gtest/gtest.h>

namespace {

// Element identities for the entries.
int kElems[16];

CVoiceEntry E(int id, int32_t top, int32_t bottom, int direction, int32_t end = 100) {
    CVoiceEntry e;
    e.chunk = &kElems[id];
    e.top = top;
    e.bottom = bottom;
    e.direction = direction;
    e.end = end;
    return e;
}

CEventVoices Event(std::vector<std::pair<int, CVoiceEntry>> filled, int32_t time = 0) {
    CEventVoices v;
    v.time = time;
    for (auto& [slot, entry] : filled)
        v.elements[size_t(slot)] = entry;
    return v;
}

const VoiceOrder kIdentity{0, 1, 2, 3};

} // namespace

TEST(VoiceMatching, DefaultOrderPutsTheHighestVoiceFirst) {
    // Lower stem in slot 0, higher in slot 1, nothing before: the default order swaps them.
    CVoiceMatchInput in;
    in.event = Event({{0, E(1, 0x88000, 0x88000, -1)}, {1, E(2, 0x88008, 0x88008, 1)}});
    EXPECT_EQ(FindBestVoiceOrder(in), (VoiceOrder{1, 0, 2, 3}));
    // At equal height the stem-up voice comes first; empty elements go last.
    in.event = Event({{1, E(1, 0x88004, 0x88004, -1)}, {3, E(2, 0x88004, 0x88004, 1)}});
    EXPECT_EQ(ComputeDefaultVoiceOrder(in.event), (VoiceOrder{3, 1, 0, 2}));
}

TEST(VoiceMatching, APermanentVoiceNeverMoves) {
    CEventVoices ev = Event({{0, E(1, 0x87FF0, 0x87FF0, -1)}, {2, E(2, 0x88010, 0x88010, 1)}});
    ev.elements[2]->permanentVoice = 2;
    EXPECT_EQ(ComputeDefaultVoiceOrder(ev)[2], 2);
    // Whatever the lines before would like, slot 2 keeps its element.
    for (int contextSlot = 0; contextSlot < 4; ++contextSlot) {
        CVoiceMatchInput in;
        in.event = ev;
        in.previous.push_back(Event({{contextSlot, E(5, 0x88010, 0x88010, 1)}}));
        const VoiceOrder order = FindBestVoiceOrder(in);
        EXPECT_EQ(order[2], 2) << "context slot " << contextSlot;
    }
}

TEST(VoiceMatching, BeamTremoloAndTieKeepTheirVoice) {
    for (int which = 0; which < 3; ++which) {
        CEventVoices ev = Event({{0, E(1, 0x87FF0, 0x87FF0, -1)}, {1, E(2, 0x88010, 0x88010, 1)}});
        int32_t& voice = which == 0   ? ev.elements[0]->beamVoice
                         : which == 1 ? ev.elements[0]->tremoloVoice
                                      : ev.elements[0]->tiedVoice;
        voice = 0;
        CVoiceMatchInput in;
        in.event = ev;
        EXPECT_EQ(FindBestVoiceOrder(in), (VoiceOrder{1, 0, 2, 3})) << "no context: default order";
        in.previous.push_back(Event({{1, E(5, 0x87FF0, 0x87FF0, -1)}, {0, E(6, 0x88010, 0x88010, 1)}}));
        EXPECT_EQ(FindBestVoiceOrder(in)[0], 0) << which;
    }
}

TEST(VoiceMatching, ContinuesTheVoiceLinesOfThePreviousEvent) {
    // Voice 0 is the lower line before; the event lists the higher one first.
    CVoiceMatchInput in;
    in.previous.push_back(Event({{0, E(5, 0x88000, 0x88000, -1)}, {1, E(6, 0x88008, 0x88008, 1)}}, 0));
    in.event = Event({{0, E(1, 0x88009, 0x88009, 1)}, {1, E(2, 0x87FFF, 0x87FFF, -1)}}, 100);
    EXPECT_EQ(ComputeDefaultVoiceOrder(in.event), kIdentity);
    EXPECT_EQ(FindBestVoiceOrder(in), (VoiceOrder{1, 0, 2, 3}));
}

TEST(VoiceMatching, AVoiceStillSoundingFromEarlierJoinsTheContext) {
    // A long note in slot 1 started two events back and still sounds at the previous event.
    CVoiceMatchInput in;
    in.previous.push_back(Event({{0, E(5, 0x88008, 0x88008, 1, 200)}}, 100));
    in.previous.push_back(
        Event({{0, E(6, 0x88008, 0x88008, 1, 100)}, {1, E(7, 0x87FF8, 0x87FF8, -1, 400)}}, 0));
    in.event = Event({{0, E(1, 0x87FF8, 0x87FF8, -1)}, {1, E(2, 0x88008, 0x88008, 1)}}, 200);
    CVoicesStruct context;
    context.BuildContext(in);
    ASSERT_TRUE(context.entries[1].has_value());
    EXPECT_EQ(context.entries[1]->chunk, &kElems[7]);
    EXPECT_EQ(FindBestVoiceOrder(in), (VoiceOrder{1, 0, 2, 3}));
}

TEST(VoiceMatching, CostsOfLostLinesRanksAndTies) {
    CEventVoices before = Event({{0, E(5, 0x88008, 0x88008, 1)}, {1, E(6, 0x88000, 0x88000, -1)}});
    CEventVoices now = Event({{0, E(1, 0x88008, 0x88008, 1)}, {1, E(2, 0x88000, 0x88000, -1)}});
    CVoicesStruct c;
    c.Init(before);
    c.RankEnds(2); // both lines end together: rank 0
    ASSERT_EQ(c.entries[1]->rank, 0);
    CVoicesStruct both;
    both.Init(now);
    const VoiceOrder lose{0, 2, 1, 3}; // slot 1's element moves to slot 2, leaving the line of slot 1
    CVoicesStruct one;
    one.Init(now, &lose);
    EXPECT_GE(MatchCost(c, one, kIdentity) - MatchCost(c, both, kIdentity), 10000000);
    // Equal match: the candidate equal to the default order costs less than one differing in a filled slot.
    const VoiceOrder other{0, 1, 3, 2};
    CVoicesStruct same;
    same.Init(now, &other);
    EXPECT_EQ(MatchCost(c, same, kIdentity), MatchCost(c, both, kIdentity));
    // Ranks by end: earlier ends first, ranked from the start of the sorted list minus the offset.
    CVoicesStruct r;
    r.Init(Event({{0, E(1, 0, 0, 0, 300)}, {1, E(2, 0, 0, 0, 100)}, {3, E(3, 0, 0, 0, 300)}}));
    r.RankEnds(1);
    EXPECT_EQ(r.entries[1]->rank, 0); // sorted -1, 100, 300, 300: position 1 - 1
    EXPECT_EQ(r.entries[0]->rank, 1);
    EXPECT_EQ(r.entries[3]->rank, 1);
}

TEST(VoiceMatching, AGraceEventMatchesTheEventAfterIt) {
    CVoiceMatchInput in;
    in.event = Event({{0, E(1, 0x87FF8, 0x87FF8, 0)}, {1, E(2, 0x88008, 0x88008, 0)}});
    in.event.grace = true;
    // Without a following event: the default order.
    EXPECT_EQ(FindBestVoiceOrder(in), (VoiceOrder{1, 0, 2, 3}));
    in.next = Event({{0, E(5, 0x87FF8, 0x87FF8, 0)}, {1, E(6, 0x88008, 0x88008, 0)}});
    EXPECT_EQ(FindBestVoiceOrder(in), kIdentity);
}
