#include "midi/PlayOrder.h"
#include "notation/BarlineChunk.h"
#include "notation/JumpChunk.h"
#include "tests/playback/ScoreMidiFixture.h"

#include <gtest/gtest.h>

namespace {

using midifix::MidiDocument;

// A part of `n` one-measure systems whose barlines a case sets up.
class PlayOrderCase {
public:
    explicit PlayOrderCase(int n) { part = doc.MakePart(1, n); }
    CBarlineChunk* Start(int i) const { return part->GetSystemManager()->GetSystem(i)->GetStartBarline(); }
    CBarlineChunk* End(int i) const { return part->GetSystemManager()->GetSystem(i)->GetEndBarline(); }
    void Type(CBarlineChunk* b, int type, int count = 0) {
        b->SetParam(CBarlineChunk::kParamType, type);
        if (count)
            b->SetParam(CBarlineChunk::kParamRepeatCount, count);
    }
    // The systems in play order, and their passes.
    std::vector<int32_t> Order(std::vector<int32_t>* passes = nullptr) const {
        CPlayOrderList list;
        BuildPlayOrder(part, list);
        std::vector<int32_t> out;
        for (const CPlayOrderEntry& e : list.Entries()) {
            out.push_back(e.systemIndex);
            if (passes)
                passes->push_back(e.pass);
        }
        return out;
    }

    MidiDocument doc;
    CPart* part = nullptr;
};

using V = std::vector<int32_t>;

} // namespace

TEST(PlayOrder, PlainPartPlaysEverySystemOnce) {
    PlayOrderCase c(4);
    V passes;
    EXPECT_EQ(c.Order(&passes), (V{0, 1, 2, 3}));
    EXPECT_EQ(passes, (V{0, 0, 0, 0}));
}

TEST(PlayOrder, RepeatedSectionsAndEndings) {
    {
        // A left repeat of count 3 before system 2 and a right repeat after system 4.
        PlayOrderCase c(6);
        c.Type(c.Start(2), CBarlineChunk::kLeftRepeat, 3);
        c.Type(c.End(4), CBarlineChunk::kRightRepeat);
        V passes;
        EXPECT_EQ(c.Order(&passes), (V{0, 1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 5}));
        EXPECT_EQ(passes, (V{0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 0}));
    }
    {
        // A right repeat without a left one repeats from the start.
        PlayOrderCase c(3);
        c.Type(c.End(1), CBarlineChunk::kRightRepeat);
        EXPECT_EQ(c.Order(), (V{0, 1, 0, 1, 2}));
    }
    // |: A [n. B :|[m. C ] D, with the ending numbers n and m.
    const struct {
        const char* name;
        int first, second;
        V order;
    } endings[] = {
        {"first and second endings: A B A C", 1, 2, {0, 1, 0, 2, 3}},
        {"an ending for the third time raises the passes of a section repeated twice to three",
         3,
         4,
         {0, 1, 0, 1, 0, 2, 3}},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        PlayOrderCase c(4);
        c.Type(c.Start(0), CBarlineChunk::kLeftRepeat);
        c.Start(1)->SetAltNumber(e.first);
        c.Type(c.End(1), CBarlineChunk::kRightRepeat);
        c.Start(2)->SetAltNumber(e.second);
        c.End(2)->SetAltEnd(true);
        EXPECT_EQ(c.Order(), e.order);
    }
    {
        // |: A B [1. C :|[2. |: D :| ] E, played three times: the nested repeat in the second ending adds
        // a pass of its own, and A and B play in the first, second and fourth pass, each three times.
        PlayOrderCase c(5);
        c.Type(c.Start(0), CBarlineChunk::kLeftRepeat, 3);
        c.Start(2)->SetAltNumber(1);
        c.Type(c.Start(3), CBarlineChunk::kDoubleRepeat, 2);
        c.Start(3)->SetAltNumber(2);
        c.End(3)->SetAltEnd(true);
        V passes;
        EXPECT_EQ(c.Order(&passes), (V{0, 1, 2, 0, 1, 3, 3, 0, 1, 4}));
        EXPECT_EQ(passes, (V{0, 0, 0, 1, 1, 0, 1, 2, 2, 0}));
    }
    {
        // |: A [1. |: B :| ][2. C ] D: the closed first ending leaves its nested repeat behind, so the
        // second ending plays once, after A again.
        PlayOrderCase c(4);
        c.Type(c.Start(0), CBarlineChunk::kLeftRepeat);
        c.Type(c.Start(1), CBarlineChunk::kLeftRepeat, 2);
        c.Start(1)->SetAltNumber(1);
        c.Type(c.Start(2), CBarlineChunk::kRightRepeat);
        c.Start(2)->SetAltNumber(2);
        c.Start(2)->SetAltEnd(true);
        c.End(2)->SetAltEnd(true);
        EXPECT_EQ(c.Order(), (V{0, 1, 1, 0, 2, 3}));
    }
}

TEST(PlayOrder, JumpSigns) {
    // A sign at the start or the end of a system.
    struct Sign {
        int system;
        bool atEnd;
        int kind;
    };
    const struct {
        const char* name;
        int systems;
        std::vector<Sign> signs;
        bool repeatFirst; // the first system between repeat barlines
        V order;
    } cases[] = {
        {"Fine after A, D.C. al Fine after B: A B A",
         3,
         {{0, true, CJumpChunk::kFine}, {1, true, CJumpChunk::kDaCapoAlFine}},
         false,
         {0, 1, 0}},
        {"D.C. al Fine without Fine: nothing is replayed, the walk ends there",
         3,
         {{1, true, CJumpChunk::kDaCapoAlFine}},
         false,
         {0, 1}},
        {"To Coda after A, D.C. al Coda and Coda after B: A B A C",
         3,
         {{0, true, CJumpChunk::kToCoda}, {1, true, CJumpChunk::kDaCapoAlCoda}, {1, true, CJumpChunk::kCoda}},
         false,
         {0, 1, 0, 2}},
        {"a plain Da Capo not on the last system ends the order there the second time",
         4,
         {{1, true, CJumpChunk::kDaCapo}},
         false,
         {0, 1, 0, 1}},
        {"with repeat barlines in the part, a D.C. al Coda is passed over the first time",
         5,
         {{2, true, CJumpChunk::kDaCapoAlCoda}, {3, true, CJumpChunk::kCoda}},
         true,
         {0, 0, 1, 2, 3, 4}},
        {"Segno before B, Fine after C, D.S. al Fine after D: A B C D B C",
         4,
         {{1, false, CJumpChunk::kSegno},
          {2, true, CJumpChunk::kFine},
          {3, true, CJumpChunk::kDalSegnoAlFine}},
         false,
         {0, 1, 2, 3, 1, 2}},
        {"a plain Dal Segno jumps once and plays on to the end: A B C B C D",
         4,
         {{1, false, CJumpChunk::kSegno}, {2, true, CJumpChunk::kDalSegno}},
         false,
         {0, 1, 2, 1, 2, 3}},
        {"Segno before B, To Coda after C, D.S. al Coda and Coda after D: A B C D B C E",
         5,
         {{1, false, CJumpChunk::kSegno},
          {2, true, CJumpChunk::kToCoda},
          {3, true, CJumpChunk::kDalSegnoAlCoda},
          {3, true, CJumpChunk::kCoda}},
         false,
         {0, 1, 2, 3, 1, 2, 4}},
        {"D.C. al Segno replays from the start to the segno sign: A B C D A B",
         4,
         {{1, true, CJumpChunk::kSegno}, {3, true, CJumpChunk::kDaCapoAlSegno}},
         false,
         {0, 1, 2, 3, 0, 1}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        PlayOrderCase c(t.systems);
        if (t.repeatFirst) {
            c.Type(c.Start(0), CBarlineChunk::kLeftRepeat);
            c.Type(c.End(0), CBarlineChunk::kRightRepeat);
        }
        for (const Sign& sign : t.signs)
            c.doc.Jump(sign.atEnd ? c.End(sign.system) : c.Start(sign.system), sign.kind);
        EXPECT_EQ(c.Order(), t.order);
    }
}

TEST(PlayOrder, FindSystemNearStepsForwardFirstThenBackward) {
    PlayOrderCase c(5);
    CSystemManager* m = c.part->GetSystemManager();
    // A list that holds only the first and the fourth system.
    CPlayOrderList list;
    list.Append({0, m->GetSystem(0), 0});
    list.Append({3, m->GetSystem(3), 0});
    struct Row {
        int system;
        bool forward, backward;
        int32_t found;
    };
    for (const Row& r : {Row{3, false, false, 1}, Row{1, true, true, 0}, Row{2, true, true, 1},
                         Row{1, true, false, 1}, Row{2, false, true, 0}, Row{1, false, false, -1},
                         Row{4, true, false, -1}, Row{4, false, true, 1}}) {
        EXPECT_EQ(list.FindSystemNear(m->GetSystem(r.system), r.forward, r.backward), r.found)
            << r.system << " " << r.forward << r.backward;
    }
}

TEST(PlayOrder, ListQueriesCountTheLinkedColumns) {
    PlayOrderCase c(3);
    c.Type(c.End(1), CBarlineChunk::kRightRepeat);
    c.doc.Finish();
    CPlayOrderList list;
    c.part->BuildPlayOrder(list);
    ASSERT_EQ(list.GetCount(), 5);
    // 4/4 at 120 ticks a quarter: 480 a column.
    EXPECT_EQ(list.TotalTicks(), 5 * 480);
    EXPECT_EQ(list.StartTickOfEntry(3), 3 * 480);
    EXPECT_EQ(list.StartTickOfEntry(0), 0);
    EXPECT_EQ(list.EntryAtTick(-5), 0);
    EXPECT_EQ(list.EntryAtTick(959), 1);
    EXPECT_EQ(list.EntryAtTick(960), 2);
    EXPECT_EQ(list.EntryAtTick(100000), 4);
    EXPECT_EQ(list.FindSystem(c.part->GetSystemManager()->GetSystem(2)), 4);
    EXPECT_EQ(list.GetMidiSystem(4), c.doc.midi.GetPart(0)->GetSystem(2));
    EXPECT_EQ(list.GetMidiSystem(5), nullptr);
    EXPECT_EQ(CPlayOrderList().EntryAtTick(0), -1);

    // A selected run of systems plays alone, without repeats; only the first run counts.
    EXPECT_FALSE(c.part->GetSystemManager()->GetSystem(1)->HasSelectedMeasure());
    c.part->GetSystemManager()->GetSystem(1)->GetMeasure(0)->SelectMeasure();
    EXPECT_TRUE(c.part->GetSystemManager()->GetSystem(1)->HasSelectedMeasure());
    auto order = c.doc.midi.GetPart(0)->CreatePlayOrder();
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->GetCount(), 1);
    EXPECT_EQ(order->GetEntry(0).systemIndex, 1);
}
