/*
 * Checks the score object on its own, without a document, recorder or undo. The tests cover its
 * default values, the lookup of percussion keys, the layout counter, the list of parts with its
 * numbering and selection, and the refresh that passes from the score through its parts to their
 * systems. Parts come either from AddPart, which takes a finished part, or from InsertNewPart,
 * which builds one with a staff, a system and a measure from the given ids.
 */
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"

#include <gtest/gtest.h>

TEST(ScoreRoot, ANewScoreHasItsDefaults) {
    CScore score;
    EXPECT_EQ(score.GetPageViewMode(), 1);
    EXPECT_EQ(score.GetLayoutCounter(), 1);
    EXPECT_EQ(score.GetDefaultTempo(), (CScore::Tempo{4, 0, 120}));
    EXPECT_EQ(score.GetPartCount(), 0);
    EXPECT_EQ(score.TextStyles().GetSize(), 5);
    EXPECT_FALSE(score.HasScannedLayout());
    // No document has been set, so there is no counter to draw ids from.
    EXPECT_EQ(score.GetIdCounter(), nullptr);
    for (int port = 0; port < CScore::kPortCount; ++port) {
        EXPECT_EQ(score.GetPortVolumeLeft(port), 0xCCCC);
        EXPECT_EQ(score.GetPortVolumeRight(port), 0xCCCC);
    }
    EXPECT_EQ(score.GetDrumPan(), 64);
    EXPECT_EQ(score.GetDrumVolume(), 100);
    EXPECT_EQ(score.DrumPlan().CountNamed(), 0);
}

TEST(ScoreRoot, PercussionKeysLayoutCounterAndParameter) {
    CScore score;
    // The argument counts steps from 0x88000: taking away 8 gives 0x87FF8 and adding 16 gives
    // 0x88010, so 25 steps are tried from end to end.
    EXPECT_EQ(score.GetPercussionKey(0x88000), 46); // step 0 of the own staff
    EXPECT_EQ(score.GetPercussionKey(0x87FF8), 36); // step -8
    EXPECT_EQ(score.GetPercussionKey(0x88010), 81); // step +16
    // Steps -9 and +17 lie just past the two ends, and 0 stands for no key.
    EXPECT_EQ(score.GetPercussionKey(0x87FF7), 0);
    EXPECT_EQ(score.GetPercussionKey(0x88011), 0);
    EXPECT_EQ(score.GetPercussionKey(0x208000), 0); // the staff above

    // Adding one to -1 would give 0, yet the expected counter is 1, so a new layout does not end
    // up with counter 0. The change of view mode then raises it once more, to 2.
    score.SetLayoutCounter(-1);
    score.Repaginate(nullptr);
    EXPECT_EQ(score.GetLayoutCounter(), 1);
    score.SetPageViewMode(3);
    EXPECT_EQ(score.GetLayoutCounter(), 2);

    // The parameter is a flag: 5 is stored as 1. The parameter with number 1 does not take its
    // value and still reads 0.
    score.SetParam(CScore::kParamScannedLayout, 5);
    EXPECT_EQ(score.GetParam(CScore::kParamScannedLayout), 1);
    score.SetParam(1, 1);
    EXPECT_EQ(score.GetParam(1), 0);
}

TEST(ScoreRoot, PartsInsertRemoveAndNumbering) {
    CScore score;
    score.AddPart(std::make_unique<CPart>(10));
    score.AddPart(std::make_unique<CPart>(20));
    // Inserting at 0 gives the order 30, 10, 20, so the two older parts each move up by one index.
    CPart* inserted = score.InsertNewPart(0, 30, {31, 32, 33, 34, 35});
    ASSERT_EQ(score.GetPartCount(), 3);
    EXPECT_EQ(score.GetPart(0), inserted);
    EXPECT_EQ(score.GetPart(1)->GetId(), 10);
    EXPECT_EQ(score.GetPart(1)->GetIndex(), 1);
    EXPECT_EQ(score.GetPart(2)->GetIndex(), 2);
    EXPECT_EQ(inserted->GetScore(), &score);
    EXPECT_EQ(score.FindPartById(20), score.GetPart(2));
    EXPECT_EQ(score.IndexOfPart(score.GetPart(2)), 2);
    EXPECT_EQ(score.FindPartById(99), nullptr);

    // Part 10 is the current one when it is removed. The score has to drop its pointer to it, and
    // part 20 closes the gap from index 2 to 1.
    score.SetCurrentPart(score.GetPart(1));
    score.RemovePartAt(1);
    EXPECT_EQ(score.GetCurrentPart(), nullptr);
    EXPECT_EQ(score.GetPartCount(), 2);
    EXPECT_EQ(score.GetPart(1)->GetId(), 20);
    EXPECT_EQ(score.GetPart(1)->GetIndex(), 1);
    score.RemovePartAt(5); // out of range: nothing

    // A part counts as selected when something in its tree is.
    score.GetPart(1)->Select();
    // Selecting the part itself is not enough. The count goes from 0 to 1 with the measure
    // selected next, in the other part.
    EXPECT_EQ(score.CountPartsWithSelection(), 0);
    score.GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0)->SelectMeasure();
    EXPECT_EQ(score.CountPartsWithSelection(), 1);
    EXPECT_EQ(score.GetFirstSelectedPart(), score.GetPart(0));
}

TEST(ScoreRoot, RefreshingAllSystemsReachesEveryPartsLastSystem) {
    CScore score;
    score.InsertNewPart(0, 10, {11, 12, 13, 14, 15});
    score.InsertNewPart(1, 20, {21, 22, 23, 24, 25});
    // Measure lengths changed behind the systems' backs: each system still knows the old longest one.
    for (int p = 0; p < score.GetPartCount(); ++p) {
        CSystemManager* manager = score.GetPart(p)->GetSystemManager();
        ASSERT_GT(manager->GetSystemCount(), 0);
        CSystem* last = manager->GetSystem(manager->GetSystemCount() - 1);
        ASSERT_GT(last->GetMeasureCount(), 0);
        // The length differs by part, 0x2a000 and 0x2a001, so a value taken from the wrong part
        // would not pass.
        last->GetMeasure(last->GetMeasureCount() - 1)->SetTimeLength(0x2a000 + p);
        // This makes sure the system's value is out of date before the refresh; otherwise the
        // final check could pass without any refresh.
        ASSERT_NE(last->GetLongestMeasure(), 0x2a000 + p);
    }
    score.RefreshAllSystems();
    for (int p = 0; p < score.GetPartCount(); ++p) {
        CSystemManager* manager = score.GetPart(p)->GetSystemManager();
        EXPECT_EQ(manager->GetSystem(manager->GetSystemCount() - 1)->GetLongestMeasure(), 0x2a000 + p) << p;
    }
}
