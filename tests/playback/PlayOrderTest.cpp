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
    {
        // First and second endings: A B A C.
        PlayOrderCase c(4);
        c.Type(c.Start(0), CBarlineChunk::kLeftRepeat);
        c.Start(1)->SetAltNumber(1);
        c.Type(c.End(1), CBarlineChunk::kRightRepeat);
        c.Start(2)->SetAltNumber(2);
        c.End(2)->SetAltEnd(true);
        EXPECT_EQ(c.Order(), (V{0, 1, 0, 2, 3}));
    }
    {
        // An ending for the third time raises the passes of a section repeated twice to three.
        PlayOrderCase c(4);
        c.Type(c.Start(0), CBarlineChunk::kLeftRepeat);
        c.Start(1)->SetAltNumber(3);
        c.Type(c.End(1), CBarlineChunk::kRightRepeat);
        c.Start(2)->SetAltNumber(4);
        c.End(2)->SetAltEnd(true);
        EXPECT_EQ(c.Order(), (V{0, 1, 0, 1, 0, 2, 3}));
    }
}

TEST(PlayOrder, JumpSigns) {
    {
        // Fine after A, D.C. al Fine after B: A B A.
        PlayOrderCase c(3);
        c.doc.Jump(c.End(0), CJumpChunk::kFine);
        c.doc.Jump(c.End(1), CJumpChunk::kDaCapoAlFine);
        EXPECT_EQ(c.Order(), (V{0, 1, 0}));
    }
    {
        // D.C. al Fine without Fine: nothing is replayed, the walk ends there.
        PlayOrderCase c(3);
        c.doc.Jump(c.End(1), CJumpChunk::kDaCapoAlFine);
        EXPECT_EQ(c.Order(), (V{0, 1}));
    }
    {
        // To Coda after A, D.C. al Coda and Coda after B: A B A C.
        PlayOrderCase c(3);
        c.doc.Jump(c.End(0), CJumpChunk::kToCoda);
        c.doc.Jump(c.End(1), CJumpChunk::kDaCapoAlCoda);
        c.doc.Jump(c.End(1), CJumpChunk::kCoda);
        EXPECT_EQ(c.Order(), (V{0, 1, 0, 2}));
    }
    {
        // A plain Da Capo not on the last system ends the order there the second time.
        PlayOrderCase c(4);
        c.doc.Jump(c.End(1), CJumpChunk::kDaCapo);
        EXPECT_EQ(c.Order(), (V{0, 1, 0, 1}));
    }
    {
        // With repeat barlines in the part, a D.C. al Coda is passed over the first time.
        PlayOrderCase c(5);
        c.Type(c.Start(0), CBarlineChunk::kLeftRepeat);
        c.Type(c.End(0), CBarlineChunk::kRightRepeat);
        c.doc.Jump(c.End(2), CJumpChunk::kDaCapoAlCoda);
        c.doc.Jump(c.End(3), CJumpChunk::kCoda);
        EXPECT_EQ(c.Order(), (V{0, 0, 1, 2, 3, 4}));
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
