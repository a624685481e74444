// Part editing: staff insertion with brackets, the bracket table, staff grouping, parts inserted and
// deleted, and the score-wide velocity and tempo compression.
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/StaffBracketTable.h"
#include "score/SystemManager.h"
#include "tests/score/FixtureScores.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using fixturescores::Builder;
using treefix::TreeDocument;

// Collects the bracketing in staff order, so a whole part can be compared with one list.
std::vector<int32_t> Bits(const CPart& part) {
    std::vector<int32_t> bits;
    const CSystemManager* m = part.GetSystemManager();
    for (int k = 0; k < m->GetStaffCount(); ++k)
        bits.push_back(m->GetStaff(k)->GetBracketing());
    return bits;
}

// Sets up a starting state without a recorder. There may be fewer values than staves, but not
// more.
void SetBits(CPart& part, const std::vector<int32_t>& bits) {
    for (size_t k = 0; k < bits.size(); ++k)
        part.GetSystemManager()->GetStaff(int(k))->SetBracketing(bits[k]);
}

// Each hex digit of the bits is one bracket kind, with 1 for membership, 2 for the begin and 4 for
// the end. In "regular below a group" the reference goes from 0x55 to 0x11 because the end moves
// to the new staff, which becomes 0x55.
TEST(PartEditing, InsertedStavesJoinTheReferenceBrackets) {
    struct Case {
        const char* what;
        std::vector<int32_t> before;
        // Both numbers refer to the staves before the insertion: index is where the new staff
        // goes, reference the staff whose brackets it is measured against.
        int index, reference, ossia;
        std::vector<int32_t> after;
    } cases[] = {
        // Above the top of a brace: a regular staff takes the begin; an ossia stays out of the brace.
        {"regular above a brace", {0x37, 0x55}, 0, 0, CStaff::kRegular, {0x33, 0x15, 0x55}},
        {"ossia above a brace", {0x37, 0x55}, 0, 0, CStaff::kOssiaTop, {0x07, 0x37, 0x55}},
        // Below the last staff of a group: a regular staff takes the end; an ossia makes a one-staff
        // group of the first kind and stays out of the others.
        {"regular below a group", {0x33, 0x55}, 2, 1, CStaff::kRegular, {0x33, 0x11, 0x55}},
        {"ossia below a group", {0x33, 0x55}, 2, 1, CStaff::kOssiaBottom, {0x33, 0x55, 0x07}},
        // Inside a group an ossia joins every kind it stands in.
        {"ossia inside a brace", {0x33, 0x55}, 1, 0, CStaff::kOssiaBottom, {0x33, 0x11, 0x55}},
        // A reference outside any bracket leaves the new staff in none.
        {"outside", {0, 0}, 1, 0, CStaff::kRegular, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TreeDocument doc;
        treefix::RegisterKinds();
        CPart* part = doc.AddPart(2, 2);
        SetBits(*part, c.before);
        CStaff* reference = part->GetSystemManager()->GetStaff(c.reference);
        // The check leaves the insertion undone. Otherwise the second insertion below would give
        // four staves, and the comparison with three values would fail.
        bvtest::CheckUndoRedoStep(doc, c.what, 0, [&](COperationRecorder& r) {
            part->InsertStaff(r, c.index, c.ossia, reference);
        });
        doc.recorder.Begin(0);
        CStaff* staff = part->InsertStaff(doc.recorder, c.index, c.ossia, reference);
        doc.recorder.End();
        // An assertion rather than an expectation, since staff is dereferenced further down.
        ASSERT_NE(staff, nullptr) << c.what;
        EXPECT_EQ(Bits(*part), c.after) << c.what;
        EXPECT_TRUE(treefix::FrameIsConsistent(*part)) << c.what;
        // The measures of an inserted staff start out hidden.
        EXPECT_FALSE(staff->GetMeasure(0)->IsShown()) << c.what;
    }
}

TEST(PartEditing, RebuildingCompletesTheBeginAndEndBits) {
    TreeDocument doc;
    treefix::RegisterKinds();
    CPart* part = doc.AddPart(4, 1);
    // Membership bits alone: three staves of the first kind, then one of the second. The rebuild
    // marks the begin on the first and the end on the third, while the lone 0x10 is its own begin
    // and end and becomes 0x70.
    SetBits(*part, {1, 1, 1, 0x10});
    bvtest::CheckUndoRedoStep(doc, "rebuild", 0, [&](COperationRecorder& r) { part->RebuildBracketing(r); });
    doc.recorder.Begin(0);
    part->RebuildBracketing(doc.recorder);
    doc.recorder.End();
    EXPECT_EQ(Bits(*part), (std::vector<int32_t>{1 | 2, 1, 1 | 4, 0x70}));
}

// The kind is the membership bit of its digit, so 16 yields 0x30, 0x10, 0x50 over three staves and
// 256 the same pattern one digit higher. A single staff gets begin and end at once, 0x700.
TEST(PartEditing, GroupingCommandsRegroupAllStaves) {
    struct Case {
        std::vector<int32_t> before;
        int32_t kind;
        std::vector<int32_t> after;
    } cases[] = {
        {{0, 0, 0}, 16, {0x30, 0x10, 0x50}},
        {{0x30, 0x10, 0x50}, 256, {0x300, 0x100, 0x500}},
        {{0}, 256, {0x700}},
        {{0x700}, 0, {0}},
        {{0x13}, 0, {0x3}},
    };
    for (const Case& c : cases) {
        TreeDocument doc;
        treefix::RegisterKinds();
        CPart* part = doc.AddPart(int(c.before.size()), 1);
        SetBits(*part, c.before);
        CStaffBracketTable table(*part);
        // The old grouping is cleared first, so that 0x30 turning into 0x300 keeps nothing of the
        // former kind. The lowest digit is not touched: 0x13 becomes 0x3.
        GroupStaves(table, 0, false);
        if (c.kind != 0) {
            EXPECT_EQ(GroupStaves(table, c.kind, true), int(c.before.size()));
        }
        // Grouping works on the table; the part's own bits are compared only after Apply has
        // carried the result over.
        table.Apply(doc.recorder);
        EXPECT_EQ(Bits(*part), c.after) << c.kind;
    }
}

TEST(PartEditing, InsertingAPartTakesSixIdsAndDeletingItUndoes) {
    TreeDocument doc;
    treefix::RegisterKinds();
    doc.AddPart(1, 1);
    const int32_t before = doc.counter.load();
    CPart* part = doc.score->InsertPartWithUndo(doc.recorder, 1);
    ASSERT_NE(part, nullptr);
    // The ids come from the document's shared counter, so the difference is exactly what one new
    // part consumes.
    EXPECT_EQ(doc.counter.load() - before, 6);
    EXPECT_EQ(doc.score->GetPartCount(), 2);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.score->GetPartCount(), 1);
    ASSERT_TRUE(doc.history.Redo());
    CPart* second = doc.AddPart(3, 3);
    // Saved with all three parts in place, so that undoing the deletion can be checked against the
    // complete document and not just the part count.
    const auto saved = doc.Save();
    doc.score->DeletePartWithUndo(second, doc.recorder);
    EXPECT_EQ(doc.score->GetPartCount(), 2);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.score->GetPartCount(), 3);
    EXPECT_EQ(doc.Save(), saved);
}

TEST(ScoreWideEditing, CompressesVelocitiesAndTempiInEveryMeasure) {
    TreeDocument doc;
    Builder b(doc, 1, 2, 20000);
    b.Time(0, 4, 4);
    b.LinkSignatures();
    // The chords stand in the second system and the tempo marks in the first, so a pass that
    // stopped early would miss one or the other.
    CStemChunk* soft = b.Chord(1, 0, 0x1000, 0, 4, {2});
    CStemChunk* loud = b.Chord(1, 0, 0x5000, 0, 4, {2});
    soft->GetNoteHeadAt(0)->SetVelocity(40);
    loud->GetNoteHeadAt(0)->SetVelocity(100);
    CTempoMarkChunk* slow = CreateTempoMarkWithUndo(&b.R(), b.M(0, 0), 0x1000, b.NextId());
    CTempoMarkChunk* fast = CreateTempoMarkWithUndo(&b.R(), b.M(0, 0), 0x5000, b.NextId());
    slow->SetTempo(4, 0, 80, true);
    fast->SetTempo(4, 0, 120, true);
    bvtest::CheckUndoRedoStep(doc, "velocities", 0,
                              [&](COperationRecorder& r) { doc.score->CompressVelocities(r, 0.5); });
    // Applied afresh after the undo check. A factor of 0.5 roughly halves the spread: velocities
    // 40 and 100, 60 apart, end at 55 and 86, 31 apart. A second compression on top would bring
    // them closer still.
    EXPECT_TRUE(doc.score->CompressVelocities(doc.recorder, 0.5));
    EXPECT_EQ(soft->GetVerticalEvent()->GetAverageVelocity(), 55);
    EXPECT_EQ(loud->GetVerticalEvent()->GetAverageVelocity(), 86);
    EXPECT_TRUE(doc.score->CompressTempos(doc.recorder, 0.5));
    // The tempi behave alike: 80 and 120 move to 90 and 111, so the gap shrinks from 40 to 21.
    EXPECT_EQ(slow->GetQuarterTempo(), 90);
    EXPECT_EQ(fast->GetQuarterTempo(), 111);
    // Resetting does not bring back the 40 set at the start; the chord gets 85 instead.
    EXPECT_TRUE(doc.score->ResetVelocities(doc.recorder));
    EXPECT_EQ(soft->GetVerticalEvent()->GetAverageVelocity(), 85);
    // The last argument marks a tempo as set or unset. Passing false makes this mark the one that
    // the removal picks out.
    fast->SetTempo(4, 0, 120, false);
    EXPECT_TRUE(doc.score->RemoveUnsetTempoMarks(doc.recorder));
    // The unset mark is gone (and destroyed: only the measure can be asked), the set one stays.
    int marks = 0;
    for (const auto& c : b.M(0, 0)->Chunks())
        marks += c->GetTag() == kTagTempoMark ? 1 : 0;
    EXPECT_EQ(marks, 1);
}

} // namespace
