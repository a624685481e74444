#include "midi/MidiObject.h"
#include "score/ScoreObject.h"
#include "score/Tags.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct LinkFixture : ::testing::Test {
    CScoreObject score{kTagMeasure, 1};
    CScoreObject otherScore{kTagMeasure, 2};
    CMidiObject a{10};
    CMidiObject b{11};
};

TEST_F(LinkFixture, RelinkingLeavesTheOldPartnerUnlinked) {
    score.SetMidiObject(&a);
    EXPECT_EQ(score.GetMidiObject(), &a);
    EXPECT_EQ(a.GetScoreObject(), &score);
    score.SetMidiObject(&b);
    EXPECT_EQ(a.GetScoreObject(), nullptr);
    EXPECT_EQ(score.GetMidiObject(), &b);
    EXPECT_EQ(b.GetScoreObject(), &score);
}

TEST_F(LinkFixture, TakingAPartnerFromAnotherPairUnlinksThatPair) {
    otherScore.SetMidiObject(&a);
    score.SetMidiObject(&a);
    EXPECT_EQ(otherScore.GetMidiObject(), nullptr);
    EXPECT_EQ(a.GetScoreObject(), &score);

    // The same from the MIDI side: the score object's former partner loses its link.
    b.SetScoreObject(&score);
    EXPECT_EQ(score.GetMidiObject(), &b);
    EXPECT_EQ(a.GetScoreObject(), nullptr);
    // Relinking b away leaves no stale link on its former score object.
    b.SetScoreObject(&otherScore);
    EXPECT_EQ(score.GetMidiObject(), nullptr);
    EXPECT_EQ(otherScore.GetMidiObject(), &b);
}

TEST_F(LinkFixture, UnlinkBreaksBothDirectionsAndReturnsTheFormerPartner) {
    EXPECT_EQ(score.Unlink(), nullptr);
    EXPECT_EQ(a.Unlink(), nullptr);
    score.SetMidiObject(&a);
    EXPECT_EQ(a.Unlink(), &score);
    EXPECT_EQ(score.GetMidiObject(), nullptr);
    EXPECT_EQ(a.GetScoreObject(), nullptr);
}

TEST_F(LinkFixture, SetMidiObjectWithNullClearsOnlyItsOwnSide) {
    score.SetMidiObject(&a);
    score.SetMidiObject(nullptr);
    EXPECT_EQ(score.GetMidiObject(), nullptr);
    EXPECT_EQ(a.GetScoreObject(), &score);
    // The stale side must not break a pair it is no part of.
    otherScore.SetMidiObject(&b);
    a.Unlink();
    EXPECT_EQ(otherScore.GetMidiObject(), &b);
}

TEST(ScoreMidiLinkTest, DestroyingEitherSideClearsOnlyItsOwnPartnersBackLink) {
    CScoreObject score(kTagMeasure, 1);
    {
        CMidiObject midi(5);
        score.SetMidiObject(&midi);
    }
    EXPECT_EQ(score.GetMidiObject(), nullptr);

    CMidiObject midi(6);
    {
        CScoreObject dying(kTagMeasure, 2);
        dying.SetMidiObject(&midi);
    }
    EXPECT_EQ(midi.GetScoreObject(), nullptr);

    // A destructor leaves alone a partner whose link points elsewhere.
    CScoreObject keeper(kTagMeasure, 3);
    keeper.SetMidiObject(&midi);
    {
        auto stale = std::make_unique<CScoreObject>(kTagMeasure, 4);
        CMidiObject second(7);
        stale->SetMidiObject(&second);
        stale->SetMidiObject(nullptr);  // second still points at stale
        second.SetScoreObject(&keeper); // keeper now pairs with second; midi is dropped
        EXPECT_EQ(midi.GetScoreObject(), nullptr);
        stale.reset();
        EXPECT_EQ(second.GetScoreObject(), &keeper);
        keeper.SetMidiObject(&midi);
    }
    EXPECT_EQ(keeper.GetMidiObject(), &midi);
    EXPECT_EQ(midi.GetScoreObject(), &keeper);
}

} // namespace
