// Copying the music of one part into another, staves matched by template.
#include "score/PartCopy.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/FixtureScores.h"
#include "tests/support/VoiceSettings.h"

#include <gtest/gtest.h>

namespace {

using fixturescores::Builder;
using treefix::TreeDocument;

int CountEvents(const CMeasure* m) {
    int n = 0;
    for (const auto& c : m->Chunks())
        n += c->GetTag() == kTagVerticalEvent ? 1 : 0;
    return n;
}

TEST(PartCopy, MapsStavesByTemplateAndUndoesExactly) {
    TreeDocument doc;
    CPart* target = nullptr;
    {
        Builder into(doc, 1, 2, 20000);
        target = into.part;
    }
    Builder b(doc, 2, 2, 20000);
    CPart* source = b.part;
    b.Staff(1)->SetName("Cello");
    b.Staff(1)->SetAbbreviation("Vc.");
    b.Staff(1)->SetBracketing(0x17);
    b.Chord(0, 0, 0x2000, 0, 4, {2});
    b.Chord(1, 1, 0x2000, 0, 4, {3});
    b.Chord(1, 1, 0x6000, 0, 4, {4});
    // The cello's second voice plays transposed on its own port and channel, louder than the target's.
    const CStaffVoiceInstrument voice = b.Staff(1)->VoiceInstrument(1) = bvtest::DistinctVoiceSettings();
    const auto before = doc.Save();

    CPartCopyMap map;
    doc.recorder.Begin(0);
    EXPECT_TRUE(source->CopyIntoPart(target, 0, doc.recorder, map, nullptr));
    doc.recorder.End();
    const CSystemManager* m = target->GetSystemManager();
    // The second source staff made one new staff, found again by the next system.
    ASSERT_EQ(m->GetStaffCount(), 2);
    EXPECT_EQ(m->GetSystemCount(), 2);
    const CStaff* made = m->GetStaff(1);
    EXPECT_EQ(made->GetOwnName(), "Cello");
    EXPECT_EQ(made->GetOwnAbbreviation(), "Vc.");
    // The copied brace membership, completed by the target's bracket tidy-up.
    EXPECT_EQ(made->GetBracketing(), 0x77);
    // The instrument goes with the music; the mix stays the target's.
    CStaffVoiceInstrument expected = voice;
    expected.volumeSet = false;
    expected.volume = CStaffVoiceInstrument{}.volume;
    expected.panSet = false;
    expected.pan = CStaffVoiceInstrument{}.pan;
    EXPECT_EQ(made->GetVoiceInstrument(1), expected);
    EXPECT_EQ(made->GetVoiceInstrument(0), CStaffVoiceInstrument{});
    EXPECT_EQ(CountEvents(m->GetSystem(0)->GetMeasure(0)), 1);
    EXPECT_EQ(CountEvents(m->GetSystem(1)->GetMeasure(1)), 2);
    EXPECT_EQ(map.MapStaff(b.Staff(1)->GetId()), made);
    EXPECT_TRUE(treefix::FrameIsConsistent(*target));

    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(target->GetSystemManager()->GetStaffCount(), 2);
}

TEST(PartCopy, AlwaysNewSystemsInsertsEverySourceSystem) {
    TreeDocument doc;
    CPart* target = nullptr;
    {
        Builder into(doc, 1, 2, 20000);
        target = into.part;
    }
    Builder b(doc, 1, 3, 20000);
    CPartCopyOptions options;
    options.option[1] = true;
    CPartCopyMap map;
    doc.recorder.Begin(0);
    b.part->CopyIntoPart(target, 0, doc.recorder, map, &options);
    doc.recorder.End();
    EXPECT_EQ(target->GetSystemManager()->GetSystemCount(), 5);
    EXPECT_TRUE(treefix::FrameIsConsistent(*target));
}

} // namespace
