// The selection model: the voice its objects share, the measures they cover, the block they span and what
// a growing rectangle newly took in.
#include "editing/ScoreSelection.h"
#include "notation/MeasureChunkOperations.h"
#include "tests/score/FixtureScores.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

using fixturescores::Builder;
using fixturescores::kBeat4;
using fixturescores::TreeDocument;

// The fixture's score has three staves and five systems, and `b.M(system, staff)` takes both
// counted from zero.
class ScoreSelectionTest : public ::testing::Test {
protected:
    TreeDocument doc;
    // `b` is built on `doc`, so `doc` has to be declared first.
    Builder b{doc, 3, 5, 20000};
};

TEST_F(ScoreSelectionTest, ANewSelectionIsEmptyAndHasNoSystems) {
    CScoreSelection s;
    EXPECT_TRUE(s.IsEmpty());
    // With no measures the first index lies above the last, so a loop from first to last runs zero
    // times.
    EXPECT_EQ(s.FirstSystemIndex(), INT_MAX);
    EXPECT_EQ(s.LastSystemIndex(), -1);
    EXPECT_EQ(s.FirstMeasure(-1), nullptr);
    // -2 means that nothing is selected, as opposed to -1 for objects in different voices.
    EXPECT_EQ(s.GetCommonVoice(), -2);
    CHitRect rect;
    // A touched rectangle alone makes the selection non-empty, without any object or measure.
    s.AddTouched(&rect);
    EXPECT_FALSE(s.IsEmpty());
}

TEST_F(ScoreSelectionTest, TheCommonVoiceOfTheSelectedObjects) {
    CStemChunk* upper = b.Chord(0, 0, kBeat4[0], 0, 4, {4});
    CStemChunk* same = b.Chord(0, 0, kBeat4[1], 0, 4, {5});
    // This chord stands on the same beat as `same`, so only the voice sets the two apart.
    CStemChunk* lower = b.Chord(0, 0, kBeat4[1], 1, 4, {0});
    ASSERT_NE(upper->GetVoice(), lower->GetVoice());
    CScoreSelection s;
    s.AddSelected(upper);
    EXPECT_EQ(s.GetCommonVoice(), upper->GetVoice());
    s.AddSelected(same);
    EXPECT_EQ(s.GetCommonVoice(), upper->GetVoice());
    s.AddSelected(lower);
    EXPECT_EQ(s.GetCommonVoice(), -1);
}

TEST_F(ScoreSelectionTest, EachMeasureIsCollectedOnce) {
    CStemChunk* chord = b.Chord(1, 0, kBeat4[0], 0, 4, {2, 4});
    COperationRecorder& r = b.R();
    r.Execute(
        std::make_unique<COpSimpleMeasureChunkIns>(b.M(1, 0), kTagDynamicsSymbol, 5, b.NextId(), 0x2000));
    // The new chunk is found again by its tag, since the insertion is not asked for a pointer
    // here.
    CMeasureChunk* dynamic = nullptr;
    for (const auto& c : b.M(1, 0)->Chunks())
        if (c->GetTag() == kTagDynamicsSymbol)
            dynamic = c.get();
    ASSERT_NE(dynamic, nullptr);
    CScoreSelection s;
    // Noteheads add no measure of their own; their stem and the dynamic do, once.
    s.AddSelected(chord->GetNoteHeadAt(0));
    s.AddSelected(chord->GetNoteHeadAt(1));
    s.AddSelected(chord);
    s.AddSelected(dynamic);
    // The chord goes in twice on purpose: chord, dynamic and chord again must still give one
    // measure.
    s.AddSelected(chord);
    s.CollectMeasures();
    ASSERT_EQ(s.Measures().size(), 1u);
    EXPECT_EQ(s.Measures()[0], b.M(1, 0));
    EXPECT_EQ(s.FirstSystemIndex(), 1);
    EXPECT_EQ(s.LastSystemIndex(), 1);
}

TEST_F(ScoreSelectionTest, TwoCornersExpandToTheBlockStaffByStaff) {
    CScoreSelection s;
    // The lower right corner goes in first, so the results below can't rest on the order of
    // adding.
    s.AddMeasure(b.M(4, 2));
    s.AddMeasure(b.M(2, 0));
    EXPECT_EQ(s.FirstMeasure(-1), b.M(2, 0));
    EXPECT_EQ(s.FirstMeasure(2), b.M(4, 2));
    // Staff 1 lies between the corners but has no measure until the block is expanded.
    EXPECT_EQ(s.FirstMeasure(1), nullptr);
    s.ExpandToBlock(*b.part->GetSystemManager());
    // The order counts in the comparison: systems 2, 3 and 4 of staff 0, then of staff 1, then of
    // staff 2, nine measures in all.
    std::vector<CMeasure*> expected;
    for (int staff = 0; staff < 3; ++staff)
        for (int system = 2; system <= 4; ++system)
            expected.push_back(b.M(system, staff));
    EXPECT_EQ(s.Measures(), expected);
    // Expanding also marks the measures it takes in; system 1, just outside the block, stays
    // unmarked.
    for (CMeasure* m : expected)
        EXPECT_TRUE(m->IsMeasureMarked());
    EXPECT_FALSE(b.M(1, 0)->IsMeasureMarked());
    // An empty list stays empty.
    CScoreSelection none;
    none.ExpandToBlock(*b.part->GetSystemManager());
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(ScoreSelectionTest, TheDifferenceKeepsWhatTheOtherLacks) {
    CHitRect r1, r2, r3;
    CScoreSelection grown, before;
    for (CHitRect* r : {&r1, &r2, &r3})
        grown.AddTouched(r);
    grown.AddMeasure(b.M(0, 0));
    grown.AddMeasure(b.M(1, 0));
    before.AddTouched(&r2);
    before.AddMeasure(b.M(0, 0));
    // The difference goes one way: r2 and measure (0, 0) are in both and drop out, and what
    // remains keeps its order.
    const auto added = grown.Difference(before);
    EXPECT_EQ(added->Touched(), (std::vector<CHitRect*>{&r1, &r3}));
    EXPECT_EQ(added->Measures(), std::vector<CMeasure*>{b.M(1, 0)});
    EXPECT_TRUE(added->Selected().empty());
    EXPECT_TRUE(grown.Difference(grown)->IsEmpty());
}

} // namespace
