// Searches across a staff's measures, system splitting and the grand-staff brackets.
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/FixtureScores.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

namespace {

using fixturescores::Builder;
using treefix::TreeDocument;

TEST(StructureEditing, StaffSearchesCrossMeasures) {
    TreeDocument doc;
    // Two staves and three systems. The middle system stays empty, so each search between the
    // chords has to pass over it.
    Builder b(doc, 2, 3, 20000);
    CStemChunk* a = b.Chord(0, 0, 0x2000, 0, 4, {1});
    // Added before the chord in slot 0 at the same position, so the searches must go by slot and
    // not by the order of insertion.
    CStemChunk* c = b.Chord(2, 0, 0x1000, 1, 4, {2});
    CStemChunk* d = b.Chord(2, 0, 0x1000, 0, 4, {3});
    CStaff* staff = b.Staff(0);
    // A null start means the search begins at the staff's first measure.
    EXPECT_EQ(staff->FindNextDuration(nullptr), a);
    // The next rest or stem in any voice: the same event's later slot first.
    EXPECT_EQ(staff->FindNextDuration(a), d);
    EXPECT_EQ(staff->FindNextDuration(d), c);
    EXPECT_EQ(staff->FindNextDuration(c), nullptr);
    // Limited to voice 1, the search passes over the chord in slot 0 that the unrestricted one
    // finds first.
    EXPECT_EQ(staff->FindNextDurationInVoice(a, 1), c);
    // Backwards from the events before the chunk's own, into earlier systems.
    EXPECT_EQ(staff->FindPreviousDurationInVoice(c, 0), a);
    EXPECT_EQ(staff->FindPreviousDurationInVoice(a, 0), nullptr);
    EXPECT_EQ(staff->FindNextMainEvent(a->GetVerticalEvent()), d->GetVerticalEvent());
    EXPECT_EQ(staff->FindPreviousVerticalEvent(d->GetVerticalEvent()), a->GetVerticalEvent());
    EXPECT_TRUE(staff->UsesVoice(1));
    EXPECT_FALSE(staff->UsesVoice(2));
    EXPECT_FALSE(b.Staff(1)->UsesVoice(0));
    EXPECT_EQ(b.System(1)->GetRegularMeasure(1), b.M(1, 1));
    EXPECT_EQ(b.System(1)->GetRegularMeasure(2), nullptr);
}

TEST(StructureEditing, SplittingASystemAndGrandStaffBracketsUndo) {
    TreeDocument doc;
    Builder b(doc, 2, 2, 20000);
    b.Chord(0, 0, 0x2000, 0, 4, {1});
    b.Chord(0, 0, 0x6000, 0, 4, {1});
    b.Finish();
    CSystem* first = b.System(0);
    // Half the usable width, measured from the left indent, puts the cut in the middle of the
    // music area.
    const int32_t x = b.M(0, 0)->GetSystemLeftIndent() + b.M(0, 0)->GetSystemUsableWidth() / 2;
    bvtest::CheckUndoRedoStep(
        doc, "split", 0, [&](COperationRecorder& r) { first->Split(x, r); },
        [&] { EXPECT_TRUE(treefix::FrameIsConsistent(*b.part)); });
    doc.recorder.Begin(0);
    // The check above leaves its step undone, so the split is made once more to look at the
    // result.
    CSystem* made = first->Split(x, doc.recorder);
    doc.recorder.End();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(b.part->GetSystemManager()->GetSystemCount(), 3);
    // The new system follows directly behind the one that was split, and the former second system
    // moves to index 2.
    EXPECT_EQ(made->GetIndex(), 1);

    bvtest::CheckUndoRedoStep(doc, "grand staff", 0, [&](COperationRecorder& r) {
        b.part->GetSystemManager()->SetGrandStaffBrackets(r);
    });
    doc.recorder.Begin(0);
    b.part->GetSystemManager()->SetGrandStaffBrackets(doc.recorder);
    doc.recorder.End();
    // The mask leaves out the other bits of the bracketing value, so only the bracket part is
    // compared.
    EXPECT_EQ(b.Staff(0)->GetBracketing() & 0x770, 0x300);
    EXPECT_EQ(b.Staff(1)->GetBracketing() & 0x770, 0x500);
}

} // namespace
