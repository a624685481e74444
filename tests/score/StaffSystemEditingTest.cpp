// The staff's, system's and system manager's editing and the part's selection and unify commands: every
// operation undoes and redoes to the same bytes; the removal and merging without undo keep the tree whole.
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/MidiChunks.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/FixtureScores.h"
#include "tests/support/FixtureScore.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using treefix::TreeDocument;

// Each instance builds its own score, so an edit made through one does not show in another. The
// part pointer and everything reached through it belong to doc and are valid only as long as it
// is.
struct Piano {
    TreeDocument doc;
    CPart* part = nullptr;
    Piano() {
        fixturescores::BuildPiano(doc);
        part = doc.score->GetPart(0);
    }
    CSystemManager* Manager() const { return part->GetSystemManager(); }
    // The index is looked up anew at each call, so the same number can name a different staff
    // after an insertion or removal. A test that must follow one staff across an edit keeps its
    // pointer instead.
    CStaff* Staff(int k) const { return Manager()->GetStaff(k); }
    CSystem* System(int i) const { return Manager()->GetSystem(i); }
    // The system index comes first and the staff row second: M(3, 1) is the left hand's measure in
    // the fourth system.
    CMeasure* M(int system, int staff) const { return System(system)->GetMeasure(staff); }
    // The stems of a voice slot in a measure, in event order.
    std::vector<CStemChunk*> Stems(int system, int staff, int slot) const {
        // Slots that are empty or hold something other than a stem are skipped, so an index into
        // the result counts stems, not events.
        std::vector<CStemChunk*> stems;
        for (const auto& c : M(system, staff)->Chunks())
            if (c->GetTag() == kTagVerticalEvent)
                if (auto* d = static_cast<CVerticalEventChunk*>(c.get())->GetVoiceChunk(slot);
                    d && d->GetTag() == kTagStem)
                    stems.push_back(static_cast<CStemChunk*>(d));
        return stems;
    }
    // A fourth head on the half-note chord of a measure of the right hand, so that it splits in two.
    CStemChunk* EvenChord(int system) {
        // Takes the last stem of voice slot 0 in the right hand's measure, so that measure must
        // hold at least one stem.
        CStemChunk* chord = Stems(system, 0, 0).back();
        // A recorder apart from doc.recorder keeps the added head out of the step that is checked
        // later. It draws on the document's own counter so that new ids do not collide with
        // existing ones.
        COperationRecorder direct(&doc, nullptr, &doc.counter);
        direct.Begin(0);
        CreateNoteHeadWithUndo(&direct, chord, fixturescores::Step(12));
        direct.End();
        return chord;
    }
    // Selects directly on the stems with no recorder, so a selection is a precondition of a step
    // and not a part of it.
    void Select(const std::vector<CStemChunk*>& stems) const {
        for (CStemChunk* s : stems)
            s->Select();
    }
};

// One row of a table run by RunCases. The label appears in failure messages, and prepare may be
// left empty when the plain piano score is enough.
struct Case {
    const char* what;
    // Runs before the step, without undo (a selection, a hidden measure).
    std::function<void(Piano&)> prepare;
    std::function<void(Piano&, COperationRecorder&)> edit;
};

// Builds a fresh score for each case, so the order of the rows does not matter and no row sees
// another's edits. The sequence is prepare, lay out, then run the edit as a single step with its
// undo and redo.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Piano p;
        if (c.prepare)
            c.prepare(p);
        // Layout comes after prepare, which may hide or select things, and before the step, so the
        // starting state is settled in the same way as the states the callback below settles. Span
        // segments come second because they depend on the widths pagination gives.
        p.part->Repaginate();
        p.Manager()->UpdateAllSpanSegments();
        bvtest::CheckUndoRedoStep(
            p.doc, c.what, 0, [&](COperationRecorder& r) { c.edit(p, r); },
            [&] {
                // Checked before the repagination below, so the tree is judged as the step left it
                // and not after layout has worked on it.
                EXPECT_TRUE(treefix::FrameIsConsistent(*p.part)) << c.what;
                // Span shapes follow the systems' laid-out widths, which some steps change and undo
                // restores as layout widths until the next pagination.
                p.part->Repaginate();
                p.Manager()->UpdateAllSpanSegments();
            });
    }
}

TEST(StaffEditing, EveryOperationUndoesAndRedoes) {
    // Selects all stems of voice slot 0 in the right hand's first measure, which is where the
    // beamed notes used by the flip and unbeam cases are.
    auto selectFirstEighths = [](Piano& p) { p.Select(p.Stems(0, 0, 0)); };
    RunCases({
        {"delete", {}, [](Piano& p, COperationRecorder& r) { p.Staff(1)->Delete(r); }},
        {"delete all spans", {}, [](Piano& p, COperationRecorder& r) { p.Staff(0)->DeleteAllSpans(r); }},
        {"clear all measures", {}, [](Piano& p, COperationRecorder& r) { p.Staff(1)->ClearAllMeasures(r); }},
        {"empty", {}, [](Piano& p, COperationRecorder& r) { p.Staff(0)->Empty(r); }},
        {"hide all", {}, [](Piano& p, COperationRecorder& r) { p.Staff(0)->HideAllMeasures(r); }},
        {"show all", [](Piano& p) { p.M(3, 1)->SetShown(false); },
         [](Piano& p, COperationRecorder& r) { p.Staff(1)->ShowAllMeasures(r); }},
        {"keep first key",
         {},
         [](Piano& p, COperationRecorder& r) { p.Staff(0)->KeepFirstKeySignatureOnly(r); }},
        {"keep first clef",
         {},
         [](Piano& p, COperationRecorder& r) { p.Staff(1)->KeepFirstClefOnly(r, true); }},
        {"redundant keys",
         [](Piano& p) {
             // The key of the second half again, two systems later.
             CKeySignatureChunk* key = p.Manager()->AdoptKeySignature(
                 std::make_unique<CKeySignatureChunk>(TakeNextId(p.doc.counter)));
             // Two sharps repeat the key already in force from the middle of the score: with 20
             // systems the second half starts at index 10, and 12 is two later. The added
             // signature therefore changes nothing, which makes it redundant.
             key->Set(2, CKeySignatureChunk::kSharps, true);
             // The manager owns the signature after AdoptKeySignature. The measure has to be added
             // before the staff relinks its keys below, or the new signature would have no place
             // in the staff's order.
             key->AddMeasure(p.M(12, 0));
             p.Staff(0)->LinkKeySignatures();
         },
         [](Piano& p, COperationRecorder& r) { p.Staff(0)->RemoveRedundantKeySignatures(r); }},
        {"pan", {}, [](Piano& p, COperationRecorder& r) { p.Staff(0)->SetPanController(r, 114); }},
        {"names",
         {},
         [](Piano& p, COperationRecorder& r) { p.Staff(0)->SetNameAndAbbreviation(r, "Right", "R."); }},
        {"template", {}, [](Piano& p, COperationRecorder& r) { p.Staff(1)->SetTemplate(r, 3); }},
        {"voice instrument",
         {},
         [](Piano& p, COperationRecorder& r) { p.Staff(1)->SetVoiceInstrument(r, 2, 40); }},
        {"change params",
         {},
         [](Piano& p, COperationRecorder& r) { p.Staff(0)->ChangeParams(r, 900, 800, 170); }},
        {"staff space range",
         {},
         [](Piano& p, COperationRecorder& r) { p.Staff(1)->SetStaffSpaceRange(r, 150, 2, 4); }},
        {"delete voice in range",
         {},
         [](Piano& p, COperationRecorder& r) { p.Staff(0)->DeleteVoiceInRange(r, p.M(2, 0), p.M(5, 0), 1); }},
        {"flip selected", selectFirstEighths,
         [](Piano& p, COperationRecorder& r) { EXPECT_TRUE(p.Staff(0)->FlipSelectedStems(r)); }},
        {"split selected chords", [](Piano& p) { p.Select({p.EvenChord(1)}); },
         [](Piano& p, COperationRecorder& r) { p.Staff(0)->SplitSelectedChords(r); }},
        {"unbeam selected", selectFirstEighths,
         [](Piano& p, COperationRecorder& r) { EXPECT_FALSE(p.Staff(0)->UnbeamSelectedStems(r)); }},
        {"split beam",
         {},
         [](Piano& p, COperationRecorder& r) { p.Staff(0)->SplitBeam(r, p.Stems(0, 0, 0)[1]); }},
        {"percussion clef",
         {},
         [](Piano& p, COperationRecorder& r) {
             // The old clefs go first, then percussion mode brings in its own clef under a fresh
             // id. A failing ASSERT here returns only from this lambda, so the surrounding check
             // still runs on.
             p.Staff(1)->RemoveClefsForPercussion(r);
             ASSERT_NE(p.Staff(1)->SetPercussionMode(r, r.NextObjectId()), nullptr);
             EXPECT_TRUE(p.Staff(1)->HasPercussionClef());
         }},
    });
}

TEST(StaffEditing, DeletingARegularStaffTakesItsOssiaStaves) {
    Piano p;
    COperationRecorder& r = p.doc.recorder;
    r.Begin(0);
    // Inserting at index 1 pushes the left hand from 1 to 2. That is why the next call names
    // Staff(2) as the owner and puts the lower ossia at 3, giving right hand, upper ossia, left
    // hand, lower ossia.
    p.part->InsertStaff(r, 1, CStaff::kOssiaTop, p.Staff(1));
    p.part->InsertStaff(r, 3, CStaff::kOssiaBottom, p.Staff(2));
    r.End();
    ASSERT_EQ(p.Manager()->GetStaffCount(), 4);
    bvtest::CheckUndoRedoStep(p.doc, "delete with ossias", 0, [&](COperationRecorder& rec) {
        p.Staff(2)->Delete(rec);
        // Counted inside the step because the check ends with the step undone. Deleting the left
        // hand takes both ossias along: 4 - 3 = 1.
        EXPECT_EQ(p.Manager()->GetStaffCount(), 1);
    });
    // An ossia staff goes alone.
    r.Begin(0);
    // All four staves are back after the check, so index 1 is the upper ossia again. Deleting it
    // leaves its owner and the other ossia in place: 4 - 1 = 3.
    p.Staff(1)->Delete(r);
    r.End();
    EXPECT_EQ(p.Manager()->GetStaffCount(), 3);
}

TEST(StaffEditing, SplittingABeamLeavesNoOneStemBeam) {
    Piano p;
    CStemChunk* second = p.Stems(0, 0, 0)[1];
    CBeamChunkData* beam = second->GetBeam();
    ASSERT_NE(beam, nullptr);
    COperationRecorder& r = p.doc.recorder;
    r.Begin(0);
    // Splitting at the second stem would leave one stem on each side, and a beam needs two, so
    // both stems lose theirs.
    p.Staff(0)->SplitBeam(r, second);
    r.End();
    // A beam of two: neither stem keeps a beam.
    EXPECT_EQ(second->GetBeam(), nullptr);
    EXPECT_EQ(p.Stems(0, 0, 0)[0]->GetBeam(), nullptr);
    // The third stem belongs to another beam, which the split must leave alone.
    EXPECT_NE(p.Stems(0, 0, 0)[2]->GetBeam(), nullptr);
}

TEST(StaffEditing, RemovalAndMergingWithoutUndoKeepTheTreeWhole) {
    Piano p;
    CScoreObjectList removed;
    // A staff with content is refused, and the list stays untouched, so a caller can try the
    // removal without testing for emptiness first.
    EXPECT_FALSE(p.Staff(1)->RemoveIfEmpty(&removed));
    EXPECT_TRUE(removed.empty());
    // The left hand's content and spans go to the right hand's staff; the emptied staff then goes.
    CStaff* left = p.Staff(1);
    // The sum is taken before the merge, since afterwards the spans of both staves hang on the
    // right hand's staff and none may have been lost or doubled.
    const size_t spans = p.Staff(0)->AttachedObjects().size() + left->AttachedObjects().size();
    left->MergeInto(*p.Staff(0));
    EXPECT_EQ(p.Staff(0)->AttachedObjects().size(), spans);
    EXPECT_TRUE(left->IsEmpty());
    // From here on left serves only as an address to compare with the list and must not be
    // dereferenced.
    EXPECT_TRUE(left->RemoveIfEmpty(&removed));
    EXPECT_EQ(p.Manager()->GetStaffCount(), 1);
    // The staff is the last entry, behind whatever was removed along with it.
    EXPECT_EQ(removed.back(), left);
    EXPECT_EQ(p.System(0)->GetMeasureCount(), 1);
    EXPECT_TRUE(treefix::FrameIsConsistent(*p.part));

    // A staff whose slots are empty gets a measure in every system.
    CStaff* made = p.Manager()->CreateStaff(0, CStaff::kRegular, 1);
    // Creating the staff only makes its slots. This call fills them, and until then the new row
    // has no measures to find.
    made->CreateMissingMeasures();
    // A measure is reachable both through its system's row and through its staff's list, and the
    // two paths must lead to the same object.
    for (int i = 0; i < p.Manager()->GetSystemCount(); ++i)
        EXPECT_EQ(p.M(i, 1), made->GetMeasure(i));
    EXPECT_TRUE(treefix::FrameIsConsistent(*p.part));
    // Entries from the earlier removal would spoil the count below, which expects one measure for
    // each of the 20 systems plus the staff itself: 21.
    removed.clear();
    made->RemoveDirect(&removed);
    EXPECT_EQ(p.Manager()->GetStaffCount(), 1);
    EXPECT_EQ(removed.size(), size_t(p.Manager()->GetSystemCount()) + 1);
}

TEST(StaffEditing, QueriesAndTemplateNames) {
    Piano p;
    // Reads as an implication: if a row flag is set before pagination, the first measure must
    // already be laid out.
    EXPECT_FALSE(p.Staff(0)->AnyMeasureRowFlag() && !p.M(0, 0)->IsLaidOut());
    p.part->Repaginate();
    EXPECT_TRUE(p.Staff(0)->AnyMeasureRowFlag());
    const CInstrumentTemplateTable* table = p.Staff(0)->GetInstrumentTemplates();
    ASSERT_NE(table, nullptr);
    // Writes its two arguments into the result, so the comparison shows exactly which program and
    // scheme were passed on.
    auto name = [](int program, int scheme) {
        return std::to_string(program) + "/" + std::to_string(scheme);
    };
    EXPECT_EQ(GetTemplateProgramName(*table, 0, name),
              std::to_string(table->At(0).program) + "/" + std::to_string(table->InstrumentScheme()));
    // Valid indices run from 0 to Count() - 1. Both neighbours of that range give an empty name
    // instead of reading outside the table.
    EXPECT_EQ(GetTemplateProgramName(*table, -1, name), "");
    EXPECT_EQ(GetTemplateProgramName(*table, table->Count(), name), "");
    // A name equal to the template's is stored empty.
    COperationRecorder& r = p.doc.recorder;
    r.Begin(0);
    p.Staff(0)->SetNameAndAbbreviation(r, table->GetInstrumentTemplateName(0), "RH");
    r.End();
    EXPECT_EQ(p.Staff(0)->GetOwnName(), "");
    // The abbreviation differs from the template's, so it is kept. Name and abbreviation are
    // judged separately.
    EXPECT_EQ(p.Staff(0)->GetOwnAbbreviation(), "RH");
    // The track-name event carries the display name.
    auto* event = static_cast<CMetaEvChunk*>(p.Staff(0)->FindTrackNameEvent());
    ASSERT_NE(event, nullptr);
    // The staff's own name is empty at this point, so the event must have been filled from GetName
    // and not from the stored own name.
    EXPECT_EQ(event->GetText(), p.Staff(0)->GetName());
}

TEST(SystemEditing, ForwardersUndoAndRedo) {
    RunCases({
        {"show regular", [](Piano& p) { p.M(2, 0)->SetShown(false); },
         [](Piano& p, COperationRecorder& r) { p.System(2)->ShowRegularMeasures(r); }},
        {"delete selection",
         [](Piano& p) {
             // Combines stems picked one by one in the right hand with a whole measure picked in
             // the left, so one deletion has to handle both kinds of selection.
             p.Select(p.Stems(4, 0, 0));
             p.M(4, 1)->SelectMeasure();
         },
         [](Piano& p, COperationRecorder& r) { p.System(4)->DeleteSelectionWithUndo(r); }},
    });
}

TEST(SystemEditing, PendingRowsAndQueries) {
    // Stands alone without a manager, which is enough because pending ids are plain numbers until
    // they are resolved to objects.
    CSystem system(7, 0, nullptr, 0);
    EXPECT_FALSE(system.HasPendingTimeSignature());
    system.SetPendingPartId(3);
    system.SetPendingBarlineIds(4, 5);
    // Part and barline ids do not count here. Only a time signature id makes the query true.
    EXPECT_FALSE(system.HasPendingTimeSignature());
    system.SetPendingTimeSignatureId(9);
    EXPECT_TRUE(system.HasPendingTimeSignature());
    system.AddPendingMeasureId(11);
    system.AddPendingMeasureId(12);
    // Pending ids already count as measures although no measure exists yet, so an index below
    // GetMeasureCount can still give null and callers must check.
    EXPECT_EQ(system.GetMeasureCount(), 2);
    EXPECT_EQ(system.GetMeasure(0), nullptr);
    EXPECT_EQ(system.GetMidiSystem(), nullptr);

    Piano p;
    p.M(3, 1)->SetShown(false);
    std::vector<bool> rows(2, false);
    p.System(3)->CollectVisibleStaves(rows);
    // The rows start out false, one for each staff. The upper staff's becomes true, while the
    // hidden measure leaves the lower one's as it was.
    EXPECT_EQ(rows, (std::vector<bool>{true, false}));
    p.System(5)->MarkRhythmErrors();
    // The given row itself is excluded: the error on staff 0 lies above row 1, but nothing lies
    // above row 0.
    EXPECT_TRUE(p.System(5)->HasRhythmErrorAbove(1));
    EXPECT_FALSE(p.System(5)->HasRhythmErrorAbove(0));
    p.Select(p.Stems(6, 0, 0));
    EXPECT_EQ(p.System(6)->CountSelectedEvents(), 5);
    // The importer of older files asks which system a record it reads belongs to.
    p.System(4)->SetPendingTimeSignatureId(4242);
    EXPECT_EQ(p.Manager()->FindSystemWithRecord(4242), p.System(4));
    EXPECT_EQ(p.Manager()->FindSystemWithRecord(4243), nullptr);
}

TEST(SystemEditing, ALoadedSystemClaimsItsRecordsOnceTheLoadsRowsAreGone) {
    treefix::RegisterKinds();
    treefix::TreeDocument doc;
    // An ASSERT inside the loader leaves only the loader, so this wrapper is needed to stop the
    // test before it uses a half-loaded score.
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "piano"));
    const CSystemManager* manager = doc.score->GetPart(0)->GetSystemManager();
    const CSystem* second = manager->GetSystem(1);
    ASSERT_NE(second, nullptr);
    // Without link rows the search cannot match pending ids and has to compare the ids of the
    // linked objects themselves.
    ASSERT_TRUE(second->LinkRows().empty());
    // The start barline is the first system's end barline: the first system claims it.
    EXPECT_EQ(manager->FindSystemWithRecord(second->GetStartBarline()->GetId()), manager->GetSystem(0));
    EXPECT_EQ(manager->FindSystemWithRecord(second->GetEndBarline()->GetId()), second);
    EXPECT_EQ(manager->FindSystemWithRecord(second->GetMeasure(1)->GetId()), second);
    // Systems are asked in order and the first match wins. The time signature and the part are
    // shared by several systems, so both lookups end at system 0 even though the ids were read
    // through the second one.
    EXPECT_EQ(manager->FindSystemWithRecord(second->GetTimeSignature()->GetId()), manager->GetSystem(0));
    EXPECT_EQ(manager->FindSystemWithRecord(doc.score->GetPart(0)->GetId()), manager->GetSystem(0));
    // The search covers the records a system refers to directly and does not descend into the
    // contents of its measures.
    EXPECT_EQ(manager->FindSystemWithRecord(second->GetMeasure(0)->Chunks().front()->GetId()), nullptr);
}

TEST(SystemEditing, MeasuresWithContentLeaveWithUndo) {
    RunCases({
        {"delete a staff's measures with their content",
         {},
         [](Piano& p, COperationRecorder& r) {
             CStaff* left = p.Staff(1);
             // Spans go while the measures they are anchored in still exist.
             left->DeleteAllSpans(r);
             // Counting down keeps the indices still to be visited valid, whether or not a
             // deletion shortens the list.
             for (int i = left->GetMeasureCount() - 1; i >= 0; --i)
                 DeleteMeasureWithUndo(r, left->GetMeasure(i));
             // As the staff's own Delete does: undo gives the staff back its bracket membership.
             r.Execute(std::make_unique<COpStaffBracketing>(left, left->GetBracketing()));
             // Comes last, when the staff has no measures left. Undo runs in reverse, so the staff
             // exists again before its bracketing and measures are put back.
             r.Execute(std::make_unique<COpStaffDel>(left));
             EXPECT_EQ(p.Manager()->GetStaffCount(), 1);
         }},
    });
}

TEST(SystemEditing, EmptySystemsGoOnlyAtTheEdgesAndHandTheirClefsOn) {
    Piano p;
    const int count = p.Manager()->GetSystemCount();
    {
        COperationRecorder direct(&p.doc, nullptr, &p.doc.counter);
        direct.Begin(0);
        // Empties one system at each edge and one in the middle, leaving music between them. With
        // 20 systems these are 0, 3 and 19.
        for (int i : {0, 3, count - 1})
            p.System(i)->Clear(direct);
        direct.End();
    }
    // A clef change that stands only in the first, empty system.
    auto tenor = std::make_unique<CClefChunk>(TakeNextId(p.doc.counter));
    // The type set here is treble, which is a real change on the left hand's staff, where a bass
    // clef is in force.
    tenor->SetType(CClefChunk::kTrebleType);
    // A position inside the measure makes this a change on the way and not a start clef, so it
    // matters only for what follows the measure.
    tenor->SetPosition(0x2000);
    p.M(0, 1)->AddChunkDirect(std::move(tenor));
    p.Manager()->RelinkAllClefs();
    // A clef alone does not count as content, so the system may still be removed, and the clef
    // would be lost with it unless it is carried on.
    ASSERT_TRUE(p.System(0)->IsEmpty());
    // The next measure must have no start clef yet, or the one found after the removal would prove
    // nothing.
    ASSERT_EQ(p.M(1, 1)->GetFirstClefAtStart(), nullptr);

    CScoreObjectList removed;
    // Music on both sides: the empty middle system stays unless any empty system may go.
    EXPECT_FALSE(p.System(3)->RemoveIfEmpty(&removed, true));
    // System 2 still has music, so it stays even when the limit to the edges is lifted by passing
    // false.
    EXPECT_FALSE(p.System(2)->RemoveIfEmpty(&removed, false));
    EXPECT_TRUE(removed.empty());

    const int32_t before = p.doc.counter.load();
    // Has to run before the removal, while the first system still holds the clef. The counter
    // rises by exactly one, because only the left hand's staff has a change to pass on.
    p.System(0)->CarryEndClefsForward(p.doc.counter);
    EXPECT_EQ(p.doc.counter.load(), before + 1);
    // The treble staff's measure has no end clef of its own to hand on.
    EXPECT_EQ(p.M(1, 0)->GetFirstClefAtStart(), nullptr);
    // Both pointers are taken now because the removal shifts every index down by one, after which
    // System(0) and M(0, 1) name what used to be in the second system.
    CSystem* first = p.System(0);
    CMeasure* gone = p.M(0, 1);
    EXPECT_TRUE(first->RemoveIfEmpty(&removed, true));
    EXPECT_EQ(p.Manager()->GetSystemCount(), count - 1);
    EXPECT_NE(std::find(removed.begin(), removed.end(), first), removed.end());
    EXPECT_NE(std::find(removed.begin(), removed.end(), gone), removed.end());
    // Start clefs are links between measures, so they must be rebuilt after a system has gone
    // before GetStartClef can be asked.
    p.Manager()->RelinkAllClefs();
    const CClefChunk* carried = p.M(0, 1)->GetFirstClefAtStart();
    ASSERT_NE(carried, nullptr);
    // Matches the one id drawn from the counter above, which proves that this is the clef made by
    // CarryEndClefsForward.
    EXPECT_EQ(carried->GetId(), before + 1);
    EXPECT_EQ(carried->GetType(), CClefChunk::kTrebleType);
    EXPECT_EQ(p.M(0, 1)->GetStartClef(), carried);

    // The last system leaves with its end barline: the one before keeps the barline between them.
    CBarlineChunk* between = p.System(count - 3)->GetEndBarline();
    EXPECT_TRUE(p.System(count - 2)->RemoveIfEmpty(nullptr, true));
    EXPECT_EQ(p.Manager()->GetLastSystem()->GetEndBarline(), between);
    EXPECT_TRUE(treefix::FrameIsConsistent(*p.part));
    // The empty middle system has moved from index 3 to 2. With false it may go although music
    // stands on both sides, which brings the total to 20 - 3 = 17.
    EXPECT_TRUE(p.System(2)->RemoveIfEmpty(nullptr, false));
    EXPECT_EQ(p.Manager()->GetSystemCount(), count - 3);
    EXPECT_TRUE(treefix::FrameIsConsistent(*p.part));
}

TEST(SystemEditing, AChordReachingTheStaffBelowLendsItsNoteheadsToItsMeasure) {
    Piano p;
    CStemChunk* chord = p.Stems(0, 0, 0).front();
    std::vector<CNoteChunk*> below;
    p.M(0, 1)->CollectNoteHeads(below);
    // Counted before the visiting event is asked for, so this holds only the lower measure's own
    // heads.
    const size_t own = below.size();
    // More than a query: only after this call does the measure below collect the chord's heads as
    // well.
    ASSERT_NE(chord->GetVerticalEvent()->GetVisitingEvent(kStaffBelow), nullptr);
    below.clear();
    p.M(0, 1)->CollectNoteHeads(below);
    size_t lent = 0;
    // The whole event visits the staff below, so stems in all its voice slots lend their heads,
    // not just the chord the test started from.
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (auto* d = chord->GetVerticalEvent()->GetVoiceChunk(slot); d && d->GetTag() == kTagStem)
            lent += static_cast<CStemChunk*>(d)->Noteheads().size();
    ASSERT_EQ(below.size(), own + lent);
    for (const auto& head : chord->Noteheads())
        EXPECT_NE(std::find(below.begin(), below.end(), head.get()), below.end());
}

TEST(SystemManagerEditing, CommandsUndoAndRedo) {
    auto selectEighths = [](Piano& p) { p.Select(p.Stems(0, 0, 0)); };
    RunCases({
        {"clear all",
         {},
         [](Piano& p, COperationRecorder& r) {
             p.Manager()->ClearAll(r);
             // Clearing leaves one system and one staff rather than nothing, so the part still has
             // a place for music.
             EXPECT_EQ(p.Manager()->GetSystemCount(), 1);
             EXPECT_EQ(p.Manager()->GetStaffCount(), 1);
         }},
        {"delete selected measures",
         [](Piano& p) {
             // Both rows of system 3 are selected. With every measure of it selected the system
             // itself goes, taking 20 systems to 19.
             p.M(3, 0)->SelectMeasure();
             p.M(3, 1)->SelectMeasure();
         },
         [](Piano& p, COperationRecorder& r) {
             p.Manager()->DeleteSelection(r);
             EXPECT_EQ(p.Manager()->GetSystemCount(), 19);
         }},
        {"keep first time signature",
         [](Piano& p) {
             CTimeSignatureChunk* time = p.Manager()->AdoptTimeSignature(
                 std::make_unique<CTimeSignatureChunk>(TakeNextId(p.doc.counter)));
             // Gives the score a second time signature that holds from system 6 to the end, so
             // there is something for the command to replace.
             time->Set(3, 4, true);
             for (int i = 6; i < p.Manager()->GetSystemCount(); ++i)
                 time->AddSystem(p.System(i), true);
         },
         [](Piano& p, COperationRecorder& r) {
             p.Manager()->KeepFirstTimeSignatureOnly(r);
             // Compares the pointers: system 12 must share the first system's object, not merely
             // have one of equal value.
             EXPECT_EQ(p.System(12)->GetTimeSignature(), p.System(0)->GetTimeSignature());
         }},
        {"add staff measures",
         {},
         [](Piano& p, COperationRecorder& r) {
             // The id is drawn first because it links the two steps: the operation creates the
             // staff under it, and AddStaffMeasures finds the staff by it.
             const int32_t id = r.NextObjectId();
             r.Execute(std::make_unique<COpStaffIns>(p.part, 2, id, CStaff::kRegular));
             CStaff* staff = p.Manager()->AddStaffMeasures(r, id, p.Staff(1));
             ASSERT_NE(staff, nullptr);
             EXPECT_EQ(staff->GetMeasure(19), p.M(19, 2));
             ASSERT_NE(p.M(0, 2)->GetStartClef(), nullptr);
             // The new staff takes its clef from the model staff passed in, which is the left
             // hand's.
             EXPECT_EQ(p.M(0, 2)->GetStartClef()->GetType(), CClefChunk::kBassType);
         }},
        {"pan pair",
         {},
         [](Piano& p, COperationRecorder& r) { p.Manager()->PanStaffPair(r, p.Staff(0), p.Staff(1)); }},
        {"beam selection", selectEighths,
         [](Piano& p, COperationRecorder& r) { p.Manager()->BeamSelection(r); }},
        {"flip", selectEighths,
         [](Piano& p, COperationRecorder& r) { EXPECT_TRUE(p.Manager()->FlipSelectedStems(r)); }},
        {"merge or split", [](Piano& p) { p.Select({p.Stems(2, 0, 0)[0]}); },
         [](Piano& p, COperationRecorder& r) { p.Manager()->MergeOrSplitSelectedEvents(r); }},
        {"keep first keys",
         {},
         [](Piano& p, COperationRecorder& r) { p.Manager()->KeepFirstKeySignatureOnly(r); }},
        {"delete voices",
         {},
         [](Piano& p, COperationRecorder& r) {
             // Four entries for each staff, at 4 * staff + voice: index 1 is the right hand's
             // second voice and index 4 the left hand's first.
             std::array<uint8_t, 4 * CSystemManager::kMaxVoiceStaves> use{};
             p.Manager()->GetVoiceUse(use);
             EXPECT_EQ(use[0], 1);
             EXPECT_EQ(use[1], 1);
             EXPECT_EQ(use[2], 0);
             EXPECT_EQ(use[4], 1);
             std::vector<uint8_t> keep(use.begin(), use.end());
             // Starting from the voices in use and clearing one entry limits the deletion to the
             // right hand's second voice.
             keep[1] = 0;
             p.Manager()->DeleteVoices(r, keep);
             EXPECT_FALSE(p.Staff(0)->UsesVoice(1));
         }},
        {"staff templates",
         {},
         [](Piano& p, COperationRecorder& r) {
             // One template index for each staff, from the top down.
             p.Manager()->SetStaffTemplates(r, {4, 5});
         }},
    });
}

TEST(PartEditing, UnifyScoreAndSelectionCommandsUndoAndRedo) {
    RunCases({
        {"unify score",
         {},
         [](Piano& p, COperationRecorder& r) {
             p.part->UnifyScore(r, CUnifyScoreOptions{}, nullptr);
             // With default options the key change in the middle survives, so a measure of the
             // second half still has its own two accidentals.
             EXPECT_EQ(p.M(15, 0)->GetKeySignature()->GetCount(), 2);
         }},
        {"unify from the first measure",
         {},
         [](Piano& p, COperationRecorder& r) {
             CUnifyScoreOptions options;
             options.keysFromFirstMeasure = true;
             p.part->UnifyScore(r, options, nullptr);
             // With the option set, the first measure's key, with one accidental, replaces the
             // later one.
             EXPECT_EQ(p.M(15, 0)->GetKeySignature()->GetCount(), 1);
         }},
        {"delete selection", [](Piano& p) { p.Select({p.Stems(1, 0, 0)[2]}); },
         [](Piano& p, COperationRecorder& r) { p.part->DeleteSelection(r); }},
        {"split chords", [](Piano& p) { p.Select({p.EvenChord(1)}); },
         [](Piano& p, COperationRecorder& r) { p.part->SplitSelectedChords(r); }},
        {"flip", [](Piano& p) { p.Select(p.Stems(1, 1, 0)); },
         [](Piano& p, COperationRecorder& r) { EXPECT_TRUE(p.part->FlipSelectedStems(r)); }},
    });
}

TEST(PartEditing, RecognisedStavesGetDefaultInstruments) {
    Piano p;
    p.part->AssignDefaultInstruments();
    EXPECT_EQ(p.Staff(0)->GetTemplateIndex(), 0);
    EXPECT_EQ(p.Staff(1)->GetTemplateIndex(), 1);
    // Only the bits under the mask are compared. The pair of values is the one
    // SetGrandStaffBrackets gives two staves.
    EXPECT_EQ(p.Staff(0)->GetBracketing() & 0x770, 0x300);
    EXPECT_EQ(p.Staff(1)->GetBracketing() & 0x770, 0x500);
    // Pan: 114 on the upper staff, 14 on the lower, for each of the four voices.
    for (int k = 0; k < 2; ++k) {
        int controllers = 0;
        for (const auto& c : p.M(0, k)->Chunks())
            if (auto* control = dynamic_cast<CControlEvChunk*>(c.get())) {
                // The stored value is the pan times 128: 114 gives 14592 and 14 gives 1792.
                EXPECT_EQ(control->GetControllerValue(0), (k == 0 ? 114 : 14) * 128);
                ++controllers;
            }
        // Needed besides the value check, which would pass unnoticed if no controller were found
        // at all.
        EXPECT_EQ(controllers, 4);
    }
    EXPECT_TRUE(treefix::FrameIsConsistent(*p.part));
}

TEST(PartEditing, ManyRecognisedStavesAreNamedByNumber) {
    TreeDocument doc;
    treefix::RegisterKinds();
    CPart* part = doc.AddPart(4, 1);
    part->AssignDefaultInstruments();
    // Numbering starts at one, so staff index 0 is \"Part 1\" and index 3 is abbreviated \"Prt4\".
    EXPECT_EQ(part->GetSystemManager()->GetStaff(0)->GetName(), "Part 1");
    EXPECT_EQ(part->GetSystemManager()->GetStaff(3)->GetAbbreviation(), "Prt4");
}

} // namespace
