/*
 * Runs the undo history, its recorder and the operations they hold against a fake document. Most
 * cases open a step with Begin, change a column's measure count through Execute, close the step
 * with End, then walk the history with Undo and Redo and compare the model, the counts and the
 * caption lists. Others add operations straight to a group to watch merging, or resolve id paths
 * by hand. The operations find their targets by id, so a step still works after its object was
 * deleted and created anew.
 */
#include "tests/undo/FakeDocument.h"
#include "tests/undo/TestOperations.h"

#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "platform/StringTable.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreOperations.h"
#include "undo/OperationHistory.h"
#include "undo/OperationRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

using namespace bvtest;

namespace {

// In Step() a caption only labels the step: the operation changes a measure count whatever the
// caption says, so the lists can be told apart by their rows.
constexpr int32_t kInsertSystem = 44001;    // "Insert system"
constexpr int32_t kChangeStaffName = 44133; // "Change staff name"
constexpr int32_t kRemoveMidiTrack = 44171; // "Remove midi track"
constexpr int32_t kChangeSpacing = 44114;   // "Change spacing"

// Gives each test a fresh document with one part and one column. The new column has one measure,
// which is why the tests write their first change as 1 -> n and expect 1 after a full undo.
class OperationHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The part and column are made directly on the model, not through the recorder, so every
        // test starts with an empty history and a clear modified flag.
        part = doc.midi.CreatePart(0);
        ASSERT_NE(part, nullptr);
        system = part->AddSystem(true);
        ASSERT_NE(system, nullptr);
    }

    // One step that sets the column's measure count from its current value to `value`.
    void Step(int32_t caption, int32_t value) {
        doc.recorder.Begin(caption);
        // The old value is read at the time of the call, so steps in a row chain by themselves. A
        // failure here is not fatal, so End still runs and leaves no step open for the next call.
        EXPECT_TRUE(doc.recorder.Execute(
            std::make_unique<COpTestMeasureCount>(system, system->GetMeasureCount(), value)));
        doc.recorder.End();
    }

    // The history as the Undo and Redo commands and their drop-down lists see it.
    void CheckState(int32_t count, int32_t undoCount, bool modified, std::vector<int32_t> undoCaptions,
                    std::vector<int32_t> redoCaptions) {
        // Tests call this several times, so the trace puts the expected counts into a failure
        // message and shows which call failed.
        SCOPED_TRACE(::testing::Message() << "count " << count << ", undo count " << undoCount);
        COperationHistory& history = doc.history;
        EXPECT_EQ(history.GetCount(), count);
        EXPECT_EQ(history.GetUndoCount(), undoCount);
        // The history is one list with a position in it: with three steps and an undo count of 1,
        // the two steps past the position are the ones to redo.
        EXPECT_EQ(history.GetRedoCount(), count - undoCount);
        EXPECT_EQ(history.CanUndo(), undoCount > 0);
        EXPECT_EQ(history.CanRedo(), count - undoCount > 0);
        EXPECT_EQ(doc.modified, modified);
        std::vector<std::string> expected, rows;
        for (int32_t id : undoCaptions)
            expected.push_back(platform::LoadString(unsigned(id)));
        // The undo captions are expected newest first, the redo captions in the order in which
        // Redo would run them. Both lists thus start with the step the next command takes.
        history.FillList(rows, kCommandUndo);
        EXPECT_EQ(rows, expected);
        expected.clear();
        for (int32_t id : redoCaptions)
            expected.push_back(platform::LoadString(unsigned(id)));
        // The vector still holds the undo rows here, so the comparison also checks that FillList
        // replaces the old contents instead of adding to them.
        history.FillList(rows, kCommandRedo);
        EXPECT_EQ(rows, expected);
    }

    // The two pointers below refer to objects inside this document's MIDI model; they are valid
    // only as long as the document lives and the object is not removed.
    FakeDocument doc;
    CMidiPart* part = nullptr;
    CMidiSystem* system = nullptr;
};

TEST_F(OperationHistoryTest, CaptionsComeFromTheStringTable) {
    EXPECT_EQ(platform::LoadString(kInsertSystem), "Insert system");
    EXPECT_EQ(platform::LoadString(44017), "Insert 'pppp' dynamics");
    EXPECT_EQ(platform::LoadString(44201), "Change file settings");
    // The placeholder comes back unfilled: loading a string does not format it.
    EXPECT_EQ(platform::LoadString(61601), "Redo %1 actions");
}

TEST_F(OperationHistoryTest, UndoRedoCountsAndTheCutRedoTail) {
    CheckState(0, 0, false, {}, {});
    Step(kInsertSystem, 2);
    CheckState(1, 1, true, {kInsertSystem}, {});
    // The values continue each other, 1 -> 2 -> 3 -> 4, yet they stay three steps: changes merge
    // inside one step, not across steps.
    Step(kChangeSpacing, 3);
    Step(kChangeStaffName, 4);
    CheckState(3, 3, true, {kChangeStaffName, kChangeSpacing, kInsertSystem}, {});

    ASSERT_TRUE(doc.history.Undo());
    ASSERT_TRUE(doc.history.Undo());
    // Two undos lead from 4 over 3 back to 2, the value the first step set.
    EXPECT_EQ(system->GetMeasureCount(), 2);
    CheckState(3, 1, true, {kInsertSystem}, {kChangeSpacing, kChangeStaffName});

    // A new step drops the two undone ones.
    Step(kRemoveMidiTrack, 7);
    // One step kept and one added gives 2. The new step runs 2 -> 7, since it starts from the
    // value the undos left.
    CheckState(2, 2, true, {kRemoveMidiTrack, kInsertSystem}, {});
    EXPECT_FALSE(doc.history.Redo());

    ASSERT_TRUE(doc.history.Undo());
    ASSERT_TRUE(doc.history.Undo());
    // At the bottom of the history Undo reports false and leaves the column alone.
    EXPECT_FALSE(doc.history.Undo());
    EXPECT_EQ(system->GetMeasureCount(), 1);
    CheckState(2, 0, true, {}, {kInsertSystem, kRemoveMidiTrack});

    ASSERT_TRUE(doc.history.Redo());
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(system->GetMeasureCount(), 7);
    CheckState(2, 2, true, {kRemoveMidiTrack, kInsertSystem}, {});
}

TEST_F(OperationHistoryTest, NestedBeginRecordsOneStepUnderTheOutermostCaption) {
    doc.recorder.Begin(kInsertSystem);
    doc.recorder.Begin(kChangeSpacing);
    // The change is made at the inner level but goes into the one open step, so it ends up under
    // the outer caption.
    EXPECT_TRUE(doc.recorder.Execute(std::make_unique<COpTestMeasureCount>(system, 1, 2)));
    doc.recorder.End();
    EXPECT_EQ(doc.history.GetCount(), 0) << "an inner End records nothing";
    EXPECT_FALSE(doc.modified);
    doc.recorder.End();
    CheckState(1, 1, true, {kInsertSystem}, {});
    // The inner Begin leaves no group of its own: the step holds the change as its single child.
    EXPECT_EQ(doc.history.GetCurrent()->GetCount(), 1);
}

TEST_F(OperationHistoryTest, EmptyAndFailedStepsLeaveHistoryAndModifiedFlagAlone) {
    doc.recorder.Begin(kInsertSystem);
    doc.recorder.End();
    CheckState(0, 0, false, {}, {});

    // Every operation of the step fails: its target is gone.
    CMidiSystem* gone = part->AddSystem(true);
    // The operation is built while the column still exists. Removing the column afterwards leaves
    // it with a target that can no longer be found.
    auto stale = std::make_unique<COpTestMeasureCount>(gone, 1, 5);
    part->RemoveSystem(gone, true);
    doc.recorder.Begin(kInsertSystem);
    EXPECT_FALSE(doc.recorder.Execute(std::move(stale)));
    // A step in which every operation failed is dropped like an empty one, so the user gets no
    // undo entry that does nothing.
    doc.recorder.End();
    CheckState(0, 0, false, {}, {});
    EXPECT_EQ(doc.autoSaveCount, 0);
}

TEST_F(OperationHistoryTest, ExecuteOutsideAStepDoesNothing) {
    // Without an open step there is nowhere to record the change, so Execute refuses it before it
    // touches the model; otherwise the change could not be undone.
    EXPECT_FALSE(doc.recorder.Execute(std::make_unique<COpTestMeasureCount>(system, 1, 5)));
    EXPECT_EQ(system->GetMeasureCount(), 1);
    // An unmatched End must not disturb the next step.
    doc.recorder.End();
    Step(kInsertSystem, 2);
    CheckState(1, 1, true, {kInsertSystem}, {});
}

TEST_F(OperationHistoryTest, RecorderWithoutHistoryAppliesChangesAndKeepsNothing) {
    // This recorder shares the document and its id counter but gets no history, so changes run and
    // new ids still fit the document.
    COperationRecorder loader(&doc, nullptr, doc.GetIdCounter());
    EXPECT_FALSE(loader.HasHistory());
    loader.Begin(kInsertSystem);
    EXPECT_TRUE(loader.Execute(std::make_unique<COpTestMeasureCount>(system, 1, 4)));
    loader.End();
    EXPECT_EQ(system->GetMeasureCount(), 4);
    // The check looks at the document's own history and flag, which the second recorder must leave
    // untouched.
    CheckState(0, 0, false, {}, {});
}

TEST_F(OperationHistoryTest, AbortTakesTheOpenStepBack) {
    doc.recorder.Begin(kInsertSystem);
    doc.recorder.Begin(kChangeSpacing);
    EXPECT_TRUE(doc.recorder.Execute(std::make_unique<COpTestMeasureCount>(system, 1, 3)));
    EXPECT_TRUE(doc.recorder.Execute(std::make_unique<COpTestMeasureCount>(system, 3, 6)));
    // One Abort takes back both changes, 6 to 1, and closes both levels, so no End calls follow
    // it.
    doc.recorder.Abort();
    EXPECT_EQ(system->GetMeasureCount(), 1);
    EXPECT_EQ(doc.recorder.GetNesting(), 0);
    EXPECT_FALSE(doc.recorder.IsStepOpen());
    CheckState(0, 0, false, {}, {});
}

TEST_F(OperationHistoryTest, SuccessiveChangesOfOneValueMergeIntoOneChild) {
    CMidiSystem* other = part->AddSystem(true);
    doc.recorder.Begin(kChangeSpacing);
    auto first = std::make_unique<COpTestMeasureCount>(system, 1, 2);
    // The step owns the operation once it is moved in. The raw pointer stays usable because later
    // changes are folded into this first child, which stays in place.
    auto* kept = first.get();
    EXPECT_TRUE(doc.recorder.Execute(std::move(first)));
    // A change of another column in between does not stop the search.
    EXPECT_TRUE(doc.recorder.Execute(std::make_unique<COpTestMeasureCount>(other, 1, 9)));
    // 2 -> 5 continues the first child's 1 -> 2, so that child becomes 1 -> 5 and the step keeps
    // two children, one for each column.
    EXPECT_TRUE(doc.recorder.Execute(std::make_unique<COpTestMeasureCount>(system, 2, 5)));
    doc.recorder.End();
    const CMultiOperation* step = doc.history.GetCurrent();
    ASSERT_EQ(step->GetCount(), 2);
    EXPECT_EQ(kept->oldValue, 1);
    EXPECT_EQ(kept->newValue, 5);

    ASSERT_TRUE(doc.history.Undo());
    // The merged child goes from 5 straight back to 1; the intermediate 2 is not stored anywhere.
    EXPECT_EQ(system->GetMeasureCount(), 1);
    EXPECT_EQ(other->GetMeasureCount(), 1);
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(system->GetMeasureCount(), 5);
    EXPECT_EQ(other->GetMeasureCount(), 9);
}

TEST_F(OperationHistoryTest, MergeNeedsTheNewValueToContinueFromTheOld) {
    struct Case {
        int32_t firstOld, firstNew, secondOld, secondNew;
        int32_t children;
    };
    // 10 -> 12 then 12 -> 15 is one change 10 -> 15; 10 -> 11 then 12 -> 15 stay two.
    for (const Case& c : {Case{10, 12, 12, 15, 1}, Case{10, 11, 12, 15, 2}}) {
        // The group only stores these operations and never runs them, so their values need not
        // match the column, which still has one measure.
        CMultiOperation group(kChangeSpacing);
        auto first = std::make_unique<COpTestMeasureCount>(system, c.firstOld, c.firstNew);
        auto* firstPtr = first.get();
        group.Add(std::move(first));
        group.Add(std::make_unique<COpTestMeasureCount>(system, c.secondOld, c.secondNew));
        EXPECT_EQ(group.GetCount(), c.children);
        if (c.children == 1) {
            EXPECT_EQ(firstPtr->oldValue, 10);
            EXPECT_EQ(firstPtr->newValue, 15);
        }
    }
}

// A paste records thousands of children in one step; each change still merges into the newest child
// that takes it, however far back, and only there.
TEST_F(OperationHistoryTest, ALongStepMergesEachChangeIntoTheNewestChildThatTakesIt) {
    // A value change of a system that no model needs to hold: Add neither runs nor resolves it.
    auto onSystem = [](auto op, int32_t systemId, int32_t code, int32_t from, int32_t to) {
        // The ids are set by hand and form the target's path. Part 1 is the same for all of these
        // operations, so the system id tells their targets apart.
        op->SetLevelId(CScoreAtomOperation::kPart, 1);
        op->SetLevelId(CScoreAtomOperation::kSystem, systemId);
        op->code = code;
        op->oldValue = from;
        op->newValue = to;
        return op;
    };
    auto resize = [&](int32_t systemId, int32_t from, int32_t to) {
        return onSystem(std::make_unique<COpSystemResize>(), systemId, 0, from, to);
    };
    // Same merge key and path as a resize of the system, another class.
    auto param = [&](int32_t code, int32_t from, int32_t to, int32_t key = kMergeKeySystemResize) {
        auto op = onSystem(std::make_unique<COpSystemFavSysParam>(), 1, code, from, to);
        // A key of 0 keeps an operation out of merging, as the unkeyed child below shows.
        op->mergeKey = key;
        return op;
    };
    CMultiOperation step(kChangeSpacing);
    auto fill = [&](int32_t firstId) {
        // Each resize has a system id of its own, so none merges and every call adds exactly 1000
        // children.
        for (int32_t id = firstId; id < firstId + 1000; ++id)
            step.Add(resize(id, 0, 1));
    };
    auto keep = [&step](auto op) {
        auto* kept = op.get();
        // The returned pointer is good only if Add kept the operation as a new child, so this is
        // used just for operations that nothing earlier in the step can take.
        step.Add(std::move(op));
        return kept;
    };

    auto* width = keep(resize(1, 100, 110));
    auto* paramClass = keep(param(0, 7, 8));
    fill(1000);
    auto* countA = keep(std::make_unique<COpTestMeasureCount>(system, 1, 2));
    // Its old value 5 does not continue countA's new value 2, so the same column gets two
    // children.
    auto* countB = keep(std::make_unique<COpTestMeasureCount>(system, 5, 6));
    fill(2000);
    auto* param1 = keep(param(1, 0, 1));
    auto* param2 = keep(param(2, 0, 1));
    auto* unkeyed = keep(param(1, 1, 3, 0));
    // That makes 2007 children: two, a thousand, two, a thousand and three.
    const int32_t before = step.GetCount();

    step.Add(resize(1, 110, 120)); // into the first child, past thousands
    step.Add(param(1, 1, 4));      // into param1: not the other code, not the key-less one
    step.Add(std::make_unique<COpTestMeasureCount>(system, 2, 3)); // countB declines: into countA
    step.Add(std::make_unique<COpTestMeasureCount>(system, 6, 7)); // into countB
    // Four changes were added and the count stands still, so each went into an existing child.
    EXPECT_EQ(step.GetCount(), before);
    // By now countA ends at 3 and countB at 7, so 9 continues neither.
    step.Add(std::make_unique<COpTestMeasureCount>(system, 9, 10)); // nobody takes it
    step.Add(resize(4000, 0, 1));                                   // a target no child has
    EXPECT_EQ(step.GetCount(), before + 2);

    EXPECT_EQ(width->oldValue, 100);
    EXPECT_EQ(width->newValue, 120);
    EXPECT_EQ(paramClass->newValue, 8);
    EXPECT_EQ(param1->newValue, 4);
    EXPECT_EQ(param2->newValue, 1);
    EXPECT_EQ(unkeyed->newValue, 3);
    EXPECT_EQ(countA->newValue, 3);
    EXPECT_EQ(countB->oldValue, 5);
    EXPECT_EQ(countB->newValue, 7);
}

TEST_F(OperationHistoryTest, InverseOfAGroupRunsTheChildrenBackwards) {
    // Values chain 1 -> 2 -> 3 -> 4 on three different columns would merge; use distinct columns.
    CMidiSystem* second = part->AddSystem(true);
    CMidiSystem* third = part->AddSystem(true);
    CMultiOperation group(std::string("Group"));
    group.Add(std::make_unique<COpTestMeasureCount>(system, 1, 2));
    group.Add(std::make_unique<COpTestMeasureCount>(second, 1, 3));
    group.Add(std::make_unique<COpTestMeasureCount>(third, 1, 4));
    // The group runs directly, without a recorder, so nothing but its inverse can take it back.
    group.Execute();
    std::unique_ptr<COperation> inverse = group.CreateInverse();
    EXPECT_EQ(inverse->name, "Group - inverted");
    auto& children = static_cast<CMultiOperation&>(*inverse).GetChildren();
    std::vector<int32_t> order;
    for (const auto& child : children)
        order.push_back(static_cast<COpTestMeasureCount&>(*child).oldValue);
    // The inverse of 1 -> 4 is 4 -> 1, and the last child comes first, so the old values read 4,
    // 3, 2. The order matters when a later child builds on what an earlier one did.
    EXPECT_EQ(order, (std::vector<int32_t>{4, 3, 2}));
    inverse->Execute();
    EXPECT_EQ(system->GetMeasureCount(), 1);
    EXPECT_EQ(second->GetMeasureCount(), 1);
    EXPECT_EQ(third->GetMeasureCount(), 1);
    // The groups the recorder opens carry no name.
    EXPECT_EQ(CMultiOperation(kInsertSystem).CreateInverse()->name, " - inverted");
}

TEST_F(OperationHistoryTest, ObjectDeletedAndRecreatedByUndoIsFoundByIdOnRedo) {
    CMidiTrack* track = part->GetFirstTrack();
    // The id comes from the document's shared counter, so it cannot collide with one the model
    // already gave out.
    part->AppendTrack(std::make_unique<CMidiTrack>(doc.recorder.NextObjectId(), part, false));
    CMidiTrack* staffTrack = part->GetTrack(1);
    staffTrack->SetName("Violin");
    // The id is kept as a plain number because the object itself goes away; after the removal
    // below, the track is looked up by this id and not through staffTrack.
    const int32_t trackId = staffTrack->GetId();
    ASSERT_NE(track, staffTrack);

    doc.recorder.Begin(kChangeStaffName);
    EXPECT_TRUE(doc.recorder.Execute(std::make_unique<COpTestTrackName>(staffTrack, "Viola")));
    doc.recorder.End();
    doc.recorder.Begin(kRemoveMidiTrack);
    EXPECT_TRUE(doc.recorder.Execute(std::make_unique<COpTestTrackDel>(staffTrack)));
    doc.recorder.End();
    EXPECT_EQ(part->FindTrackById(trackId), nullptr);

    // Undo both: the track comes back as a new object with the old id, then its old name.
    ASSERT_TRUE(doc.history.Undo());
    CMidiTrack* recreated = part->FindTrackById(trackId);
    ASSERT_NE(recreated, nullptr);
    // The track returns to its old place after the part's first track, not just anywhere in the
    // list.
    EXPECT_EQ(recreated->GetIndex(), 1);
    ASSERT_TRUE(doc.history.Undo());
    // The rename was recorded on the deleted object, yet its undo reaches the new one, because
    // both carry the same id.
    EXPECT_EQ(recreated->GetName(), "Violin");

    // Redo the rename: it finds the re-created track by its id.
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(part->FindTrackById(trackId)->GetName(), "Viola");
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(part->FindTrackById(trackId), nullptr);
    EXPECT_EQ(part->GetTrackCount(), 1);
}

TEST_F(OperationHistoryTest, StepsUndosAndRedosCountForAutoSaveOnlyWithAScore) {
    Step(kInsertSystem, 2);
    doc.history.Undo();
    doc.history.Redo();
    // The step, its undo and its redo each count once.
    EXPECT_EQ(doc.autoSaveCount, 3);
    doc.hasScore = false;
    doc.history.Undo();
    Step(kInsertSystem, 3);
    // Without a score the undo and the new step still happen, but neither adds to the count.
    EXPECT_EQ(doc.autoSaveCount, 3);
}

TEST_F(OperationHistoryTest, UndoListStopsAtAThousandRows) {
    // The values alternate between 2 and 3, so each step really changes the column. Only the list
    // is cut at 1000 rows; this says nothing about how many steps the history keeps.
    for (int i = 0; i < 1200; ++i)
        Step(kInsertSystem, 2 + i % 2);
    std::vector<std::string> rows;
    doc.history.FillList(rows, kCommandUndo);
    EXPECT_EQ(rows.size(), 1000u);
    for (int i = 0; i < 1200; ++i)
        doc.history.Undo();
    doc.history.FillList(rows, kCommandRedo);
    EXPECT_EQ(rows.size(), 1000u);
    // For a command that is neither undo nor redo the list comes back empty, although the vector
    // still held 1000 rows.
    doc.history.FillList(rows, 12345);
    EXPECT_TRUE(rows.empty());
}

TEST(OperationRecorderTest, FreshCounterGivesOneFirst) {
    // With no shared counter the recorder counts on its own, starting at 1. Drawing ids needs
    // neither a document nor a history.
    COperationRecorder recorder(nullptr, nullptr, nullptr);
    EXPECT_EQ(recorder.NextObjectId(), 1);
    EXPECT_EQ(recorder.NextObjectId(), 2);
}

TEST(OperationRecorderTest, SharedCounterGivesUniqueIdsAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kIdsPerThread = 20000;
    CIdCounter counter{0};
    // Sized before the threads start and not resized later, so each thread appends only to its own
    // inner vector and needs no lock.
    std::vector<std::vector<int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread's number is captured by value because the loop variable moves on while the
        // thread runs.
        threads.emplace_back([&counter, &taken, t] {
            // Each recognition thread has a recorder of its own over the job's counter.
            COperationRecorder recorder(nullptr, nullptr, &counter);
            for (int i = 0; i < kIdsPerThread; ++i)
                taken[size_t(t)].push_back(recorder.NextObjectId());
        });
    }
    // All threads must have finished before their lists are read.
    for (auto& thread : threads)
        thread.join();
    std::set<int32_t> unique;
    for (const auto& ids : taken)
        unique.insert(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), size_t(kThreads * kIdsPerThread));
    EXPECT_EQ(*unique.begin(), 1);
    // 160000 different ids between 1 and 160000 leave no gap: no id was given twice and none was
    // lost.
    EXPECT_EQ(*unique.rbegin(), kThreads * kIdsPerThread);
    EXPECT_EQ(counter.load(), kThreads * kIdsPerThread);
}

TEST(MidiAtomOperationTest, PathLookUp) {
    FakeDocument doc;
    CMidiPart* part = doc.midi.CreatePart(0);
    CMidiSystem* system = part->AddSystem(true);
    CMidiTrack* track = part->GetFirstTrack();

    // The operation is never executed; it only gives access to Resolve.
    COpTestTrackName op(track, "x");
    op.SetContext(&doc);
    CMidiAtomOperation::ObjectPath found{};
    // An empty path resolves without a look-up.
    CMidiAtomOperation::IdPath empty{};
    EXPECT_TRUE(op.Resolve(&doc.midi, empty, found));
    // Even an empty path needs a model to resolve in.
    EXPECT_FALSE(op.Resolve(nullptr, empty, found));

    // The path runs from the outside in: part, column, track, measure, event. The last id is one
    // that the new, empty measure does not hold.
    CMidiAtomOperation::IdPath path{part->GetId(), system->GetId(), track->GetId(),
                                    system->GetMeasure(0)->GetId(), 12345};
    // Depth 3 ignores the event id, depth 4 fails on the missing event.
    op.SetDepth(3);
    EXPECT_TRUE(op.Resolve(&doc.midi, path, found));
    EXPECT_EQ(found[CMidiAtomOperation::kMeasure], static_cast<CMidiObject*>(system->GetMeasure(0)));
    op.SetDepth(4);
    EXPECT_FALSE(op.Resolve(&doc.midi, path, found));
    // A non-zero id that names nothing fails the path.
    path = {part->GetId(), 999, 0, 0, 0};
    EXPECT_FALSE(op.Resolve(&doc.midi, path, found));
    // A measure id without a column or track to look it up in fails too.
    path = {part->GetId(), 0, 0, system->GetMeasure(0)->GetId(), 0};
    // A measure is reached through its column and track together, so its id alone cannot be looked
    // up, even though the measure exists.
    EXPECT_FALSE(op.Resolve(&doc.midi, path, found));
}

TEST(ScoreAtomOperationTest, EmptyPathResolvesWithoutLookUp) {
    // A minimal operation whose Execute does nothing but resolve its path. It is never recorded,
    // so it needs no inverse.
    class COpProbe : public CScoreAtomOperation {
    public:
        std::unique_ptr<COperation> CreateInverse() override { return nullptr; }
        bool Execute() override { return EnsureResolved(); }
    };
    COpProbe probe;
    CScoreAtomOperation::ObjectPath found{};
    EXPECT_FALSE(probe.Resolve(nullptr, probe.GetIds(), found)) << "no score";
    // An empty score will do: an empty path looks nothing up in it.
    CScore empty;
    CScore* anyScore = &empty;
    EXPECT_TRUE(probe.Resolve(anyScore, probe.GetIds(), found));
    // Resolve took the score as an argument; Execute has none, so the operation must be given its
    // score first.
    probe.SetScore(anyScore);
    EXPECT_TRUE(probe.Execute());
    EXPECT_TRUE(probe.IsResolved());
    // Reset forgets the resolved state, so the next Execute looks the path up again.
    probe.Reset();
    EXPECT_FALSE(probe.IsResolved());
}

} // namespace

namespace {

// Selects a part found by its id.
class COpSelectPart : public CScoreAtomOperation {
public:
    // Only the part level is set, so the lookup ends at the part.
    explicit COpSelectPart(CPart* part) { SetLevel(kPart, part); }
    std::unique_ptr<COperation> CreateInverse() override { return nullptr; }
    bool Execute() override {
        if (!EnsureResolved())
            return false;
        // The part may be fetched only after the path has resolved, hence the early return above.
        GetObject(kPart)->Select();
        return true;
    }
};

TEST(ScoreAtomOperationTest, PartIsFoundByItsIdAfterItWasRecreated) {
    CScore score;
    score.AddPart(std::make_unique<CPart>(7));
    COpSelectPart op(score.GetPart(0));
    op.SetScore(&score);
    EXPECT_TRUE(op.Execute());
    EXPECT_TRUE(score.GetPart(0)->IsSelected());

    // The part goes and comes back as a new object with the same id: the reset operation finds it.
    score.RemovePartAt(0);
    score.AddPart(std::make_unique<CPart>(7));
    // Without the reset the operation would count as resolved and go on using the part that was
    // removed.
    op.Reset();
    EXPECT_TRUE(op.Execute());
    EXPECT_TRUE(score.GetPart(0)->IsSelected());

    // Gone for good: the operation fails and changes nothing.
    score.RemovePartAt(0);
    score.AddPart(std::make_unique<CPart>(8));
    op.Reset();
    EXPECT_FALSE(op.Execute());
    // Part 8 now stands at the same index as the old part 7, so a lookup by position would have
    // selected it by mistake.
    EXPECT_FALSE(score.GetPart(0)->IsSelected());

    CScoreAtomOperation::ObjectPath found{};
    CScoreAtomOperation::IdPath path{8, 0, 0, 0, 0, 0, 0};
    // Resolve follows the path passed in, not the operation's own id 7, so the same operation can
    // find part 8.
    EXPECT_TRUE(op.Resolve(&score, path, found));
    EXPECT_EQ(found[CScoreAtomOperation::kPart], score.GetPart(0));
    // A staff or measure id that names nothing in the part fails the path.
    path[CScoreAtomOperation::kStaff] = 9;
    EXPECT_FALSE(op.Resolve(&score, path, found));
    // The staff id goes back to 0, so that the measure id 12 alone makes the path fail.
    path = {8, 0, 0, 12, 0, 0, 0};
    EXPECT_FALSE(op.Resolve(&score, path, found));
}

} // namespace
