// The measure's editing operations: parameters, signatures and clefs, deleting, splitting, compressing.
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TextChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/FixtureScores.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using fixturescores::Builder;
using treefix::TreeDocument;

// A small score of two staves and three systems, with edits run as recorded steps. System and
// staff numbers start at 0.
class MeasureOperations : public ::testing::Test {
protected:
    MeasureOperations() : b(doc, 2, 3, 20000) {
        b.Clef(0, 1);
        b.Time(0, 4, 4);
        // The clef and time signature are placed first and linked afterwards, so that the measures
        // see them before a test begins.
        b.LinkSignatures();
    }
    CMeasure* M(int system, int staff = 0) const { return b.M(system, staff); }
    // Adds a chord of one note and sets the velocity on its head directly. The slot picks the
    // voice, so two calls at one position with different slots give two voices there.
    CStemChunk* Note(int system, int32_t position, int velocity, int slot = 0) {
        CStemChunk* stem = b.Chord(system, 0, position, slot, 4, {2});
        stem->GetNoteHeadAt(0)->SetVelocity(velocity);
        return stem;
    }
    // The mark is created through the recorder, but its tempo is set on it directly afterwards.
    CTempoMarkChunk* Tempo(int system, int32_t position, int bpm) {
        CTempoMarkChunk* mark = CreateTempoMarkWithUndo(&b.R(), M(system), position, b.NextId());
        mark->SetTempo(4, 0, bpm, true);
        return mark;
    }
    // Puts the whole edit between one Begin and End, so a single Undo takes back everything it
    // did.
    void Step(const std::function<void(COperationRecorder&)>& edit) {
        doc.recorder.Begin(0);
        edit(doc.recorder);
        doc.recorder.End();
    }
    // Hands the edit to the undo and redo helper, together with a check that the part's tree is
    // still consistent.
    void Check(const char* what, const std::function<void(COperationRecorder&)>& edit) {
        bvtest::CheckUndoRedoStep(doc, what, 0, edit,
                                  [&] { EXPECT_TRUE(treefix::FrameIsConsistent(*b.part)); });
    }

    // Must stay declared before the builder: members are made in this order, and the builder is
    // constructed on the document.
    TreeDocument doc;
    Builder b;
};

TEST_F(MeasureOperations, CompressesVelocitiesAndTempiTowardTheirMiddle) {
    CStemChunk* soft = Note(0, 0x1000, 40);
    CStemChunk* loud = Note(0, 0x5000, 100);
    // Factors outside (0, 1) change nothing; nor does a measure of one velocity.
    Step([&](COperationRecorder& r) {
        EXPECT_FALSE(M(0)->CompressVelocitiesWithUndo(r, 0.0));
        EXPECT_FALSE(M(0)->CompressVelocitiesWithUndo(r, 1.0));
        // The second system has no notes yet, so there is no spread to narrow and the call reports
        // that nothing was done.
        EXPECT_FALSE(M(1)->CompressVelocitiesWithUndo(r, 0.5));
    });
    Step([&](COperationRecorder& r) { EXPECT_TRUE(M(0)->CompressVelocitiesWithUndo(r, 0.5)); });
    // The middle of 40 and 100 is 70. At one half, 40 rises by 15 to 55, while 100 falls by 14 to
    // 86, one short of halfway.
    EXPECT_EQ(soft->GetVerticalEvent()->GetAverageVelocity(), 55);
    EXPECT_EQ(loud->GetVerticalEvent()->GetAverageVelocity(), 86);

    CTempoMarkChunk* slow = Tempo(1, 0x1000, 80);
    CTempoMarkChunk* fast = Tempo(1, 0x5000, 120);
    Step([&](COperationRecorder& r) { EXPECT_TRUE(M(1)->CompressTempiWithUndo(r, 0.5)); });
    // The same pattern for tempi: around 100, 80 rises by 10 to 90 and 120 falls by 9 to 111.
    EXPECT_EQ(slow->GetQuarterTempo(), 90);
    EXPECT_EQ(fast->GetQuarterTempo(), 111);
}

TEST_F(MeasureOperations, CopiesParametersScaledBetweenNormalAndOssiaStaves) {
    doc.recorder.Begin(0);
    CStaff* ossia = b.part->GetSystemManager()->InsertStaff(doc.recorder, CStaff::kOssiaTop, 0);
    doc.recorder.End();
    ASSERT_NE(ossia, nullptr);
    CMeasure* normal = b.M(0, 1);
    CMeasure* small = ossia->GetMeasure(0);
    Step([&](COperationRecorder& r) { normal->CopyParamsTo(small, r, false); });
    // The parameters do not share one scale. Copied back to a normal staff below, parameter 2
    // grows by 4/3, from 456 to 608, and parameter 0 by 4, from 571 to 2284.
    EXPECT_EQ(small->GetParam(2), 456);
    EXPECT_EQ(small->GetParam(0), 571);
    EXPECT_EQ(small->GetParam(1), 571);
    Step([&](COperationRecorder& r) { small->CopyParamsTo(b.M(1, 1), r, false); });
    EXPECT_EQ(b.M(1, 1)->GetParam(2), 608);
    EXPECT_EQ(b.M(1, 1)->GetParam(0), 2284);
}

TEST_F(MeasureOperations, SplitsAtTheMiddleOfTheUsableWidth) {
    CStemChunk* early = Note(0, 0x2000, 80);
    CStemChunk* late = Note(0, 0x4000, 80);
    // Halfway across the usable width, which is position 0x4000 when the measure runs from 0 to
    // 0x8000.
    const int32_t x = M(0)->GetSystemLeftIndent() + M(0)->GetSystemUsableWidth() / 2;
    Step([&](COperationRecorder& r) { M(0)->SplitAtWithUndo(x, M(1), r); });
    EXPECT_EQ(early->GetVerticalEvent()->GetMeasure(), M(0));
    // Each half is stretched to a full measure: 0x2000 doubles to 0x4000. An event exactly on the
    // split belongs to the right half, and 0x4000 becomes 0 there.
    EXPECT_EQ(early->GetVerticalEvent()->GetPosition(), 0x4000);
    EXPECT_EQ(late->GetVerticalEvent()->GetMeasure(), M(1));
    EXPECT_EQ(late->GetVerticalEvent()->GetPosition(), 0);
}

TEST_F(MeasureOperations, SetsKeySignaturesKeepingTheFollowingKey) {
    b.Key(0, 2);
    b.LinkSignatures();
    // The same key executes nothing.
    const auto before = doc.Save();
    Step([&](COperationRecorder& r) { M(0)->SetKeySignature(r, 2, CKeySignatureChunk::kSharps, true); });
    EXPECT_EQ(doc.Save(), before);
    // With keep following the next system keeps two sharps through a signature of its own.
    Step([&](COperationRecorder& r) { M(0)->SetKeySignature(r, 3, CKeySignatureChunk::kFlats, true); });
    ASSERT_NE(M(1)->GetOwnKeySignature(), nullptr);
    EXPECT_EQ(M(1)->GetKeySignature()->GetCount(), 2);
    EXPECT_EQ(M(1)->GetKeySignature()->GetKind(), CKeySignatureChunk::kSharps);
    EXPECT_EQ(M(0)->GetKeySignature()->GetCount(), 3);
    // Without it the next systems take the new key.
    doc.history.Undo();
    Step([&](COperationRecorder& r) { M(0)->SetKeySignature(r, 1, CKeySignatureChunk::kFlats, false); });
    // The measure has no signature of its own, yet GetKeySignature still answers with the one
    // handed on from the first system.
    EXPECT_EQ(M(1)->GetOwnKeySignature(), nullptr);
    EXPECT_EQ(M(1)->GetKeySignature()->GetCount(), 1);
}

TEST_F(MeasureOperations, RemovesClefsThatRepeatTheClefInEffect) {
    // Two clefs of the type already in effect stand at the same position, so removing the first
    // must not make the second look like a change.
    for (int i = 0; i < 2; ++i) {
        auto clef = std::make_unique<CClefChunk>(b.NextId());
        clef->SetType(1);
        clef->SetPosition(0);
        M(1)->AddChunkDirect(std::move(clef));
    }
    // The clefs were added directly, so the links have to be rebuilt before the edit can tell what
    // is in effect.
    b.Staff(0)->RelinkClefs();
    CClefChunk* handedOn = M(0)->GetEndClef();
    ASSERT_NE(handedOn, nullptr);
    Step([&](COperationRecorder& r) { M(1)->RemoveRedundantClefs(r); });
    EXPECT_FALSE(M(1)->HasChunkOfTag(kTagClef));
    // Compares the object, not just its type: once its own clefs are gone, the measure must point
    // to the very clef the first system hands on.
    EXPECT_EQ(M(1)->GetEndClef(), handedOn);
}

TEST_F(MeasureOperations, ClearsARangeWithInclusiveBounds) {
    Note(0, 0x1000, 80);
    Note(0, 0x3000, 80);
    Note(0, 0x5000, 80);
    b.Slur(0, 0x1000, 0, 0x5000);
    // Counts the slur's two ends. Both lie in this measure because the slur starts and ends in
    // system 0.
    const int markers = [&] {
        int n = 0;
        for (const auto& c : M(0)->Chunks())
            n += c->IsSpanMarker() ? 1 : 0;
        return n;
    }();
    ASSERT_EQ(markers, 2);
    // The notes at 0x1000 and 0x3000 lie exactly on the bounds and go; the one at 0x5000 stays.
    Step([&](COperationRecorder& r) { M(0)->ClearRangeWithUndo(r, 0, 0x1000, 0x3000, false, false); });
    // Both bounds delete; the span markers stay without force.
    std::vector<int32_t> events;
    int left = 0;
    for (const auto& c : M(0)->Chunks()) {
        left += c->IsSpanMarker() ? 1 : 0;
        if (c->GetTag() == kTagVerticalEvent)
            events.push_back(c->GetPosition());
    }
    EXPECT_EQ(events, std::vector<int32_t>{0x5000});
    EXPECT_EQ(left, 2);
    // With force, over the full measure, the last event and both markers go as well.
    Step([&](COperationRecorder& r) { M(0)->ClearRangeWithUndo(r, 0, 0, 0x8000, true, false); });
    for (const auto& c : M(0)->Chunks())
        EXPECT_FALSE(c->IsSpanMarker() || c->GetTag() == kTagVerticalEvent);
}

TEST_F(MeasureOperations, EditsUndoAndRedoToTheSameBytes) {
    Note(0, 0x1000, 40);
    Note(0, 0x3000, 100);
    // A second voice at the same position, so deleting voice 0 meets an event that another voice
    // still uses.
    Note(0, 0x3000, 70, 1);
    Note(1, 0x2000, 60);
    Tempo(0, 0x2000, 80);
    Tempo(0, 0x6000, 120);
    // The slur ends in the next system, so edits to the first measure touch a span whose other end
    // lies outside it.
    b.Slur(0, 0x1000, 1, 0x2000);
    CTextChunk* text = CTextChunk::CreateTextWithUndo(&b.R(), M(0), 0x3000);
    // Uses style 2, the one the reset and remap cases name.
    text->SetText(CStyledText("Allegro", 2));
    b.Finish();
    // The cases run in this order on one document, each as a step of its own, and the lambdas
    // refer to the test's fixture rather than to copies.
    struct Case {
        const char* what;
        std::function<void(COperationRecorder&)> edit;
    } cases[] = {
        {"params", [&](auto& r) { M(1)->ChangeParamsWithUndo(r, 1000, 1100, 500); }},
        {"repeat last", [&](auto& r) { M(2)->InsertRepeatLastWithUndo(r); }},
        {"key signature", [&](auto& r) { M(1)->SetKeySignature(r, 4, CKeySignatureChunk::kSharps, true); }},
        {"start clef", [&](auto& r) { M(0)->EnsureStartClefWithUndo(r, 2); }},
        {"clef range", [&](auto& r) { M(0)->SetClefRange(r, 2, 0x2000, 0x4000); }},
        {"clef to the end", [&](auto& r) { M(1)->SetClefRange(r, 2, 0x4000, -1); }},
        {"clear range", [&](auto& r) { M(0)->ClearRangeWithUndo(r, 0, 0, 0x8000, true, false); }},
        {"delete voice", [&](auto& r) { M(0)->DeleteVoiceWithUndo(r, 0); }},
        {"delete events", [&](auto& r) { M(0)->DeleteVerticalEventsWithUndo(r); }},
        {"keep only events", [&](auto& r) { M(0)->KeepOnlyTagsWithUndo(r, {kTagVerticalEvent}); }},
        {"split", [&](auto& r) { M(0)->SplitAtWithUndo(M(0)->GetSystemLeftIndent() + 100, M(2), r); }},
        {"move tempo", [&](auto& r) { M(0)->MoveTextAndTempoWithUndo(r, M(2)); }},
        {"copy params",
         [&](auto& r) {
             // Parameter 2 is changed first, so the copy to the other staff has a value of its own
             // to carry. Both edits belong to one step and must be undone together.
             M(0)->ChangeParamWithUndo(r, 2, 500);
             M(0)->CopyParamsTo(b.M(2, 1), r, true);
         }},
        {"velocities", [&](auto& r) { M(0)->CompressVelocitiesWithUndo(r, 0.5); }},
        {"tempi", [&](auto& r) { M(0)->CompressTempiWithUndo(r, 0.5); }},
        {"default velocity", [&](auto& r) { M(0)->SetDefaultVelocityWithUndo(r); }},
        {"reset text style", [&](auto& r) { M(0)->ResetTextStylesWithUndo(r, 2); }},
        {"remap text style",
         [&](auto& r) {
             M(0)->RemapTextStyles(r, {{2, 5}});
         }},
        {"markers at end",
         [&](auto& r) {
             // Two operations in one step: undo has to bring back the markers as well as the
             // events they stood beside.
             M(0)->DeleteVerticalEventsWithUndo(r);
             M(0)->RemoveSpanMarkersAtStart(r, nullptr);
         }},
        {"join", [&](auto& r) { M(0)->JoinWithUndo(M(1), r, false); }},
    };
    for (const Case& c : cases)
        Check(c.what, c.edit);
}

} // namespace
