/*
 * Drives the editing operations of a score through an undo recorder and compares the saved bytes
 * around undo and redo. The fixture builds one part of three staves and three systems, and the
 * table tests hand CheckStep a label and a lambda, which it runs as a single step while checking
 * the frames of the score's parts. The last two tests call Begin and End on the recorder
 * themselves, so that they can look at merged operations, recorded old values and targets that
 * have gone. The document owns the score; part and manager only point into it and must be set
 * again when the score is swapped.
 */
#include "score/ScoreOperations.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "tools/zazdump/ZazDump.h"

using treefix::FrameIsConsistent;
using treefix::TreeDocument;

namespace {

class ScoreOperations : public ::testing::Test {
protected:
    // The kinds go into the object factory before the first test of the suite, so no test builds
    // its document ahead of them.
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
    void SetUp() override {
        part = doc.AddPart(3, 3);
        // The clef and the key signature land in the measure of system 0 and staff 0. That is why
        // the table below deletes systems 1 and 2 and staff 1, but leaves the first of each alone.
        doc.AddSignatures(part);
        manager = part->GetSystemManager();
    }

    // Runs `edit` as one undo step, then undoes and redoes it twice: the saved bytes before and after
    // the step come back each time, and the frame stays whole.
    void CheckStep(const char* what, const std::function<void(COperationRecorder&)>& edit) {
        // The steps share one caption, and the label serves the failure messages. The check asks
        // the score for its part count on each call, because a step may insert or delete a part.
        bvtest::CheckUndoRedoStep(doc, what, kCaptionChangeHeader, edit, [&] {
            for (int i = 0; i < doc.score->GetPartCount(); ++i)
                EXPECT_TRUE(FrameIsConsistent(*doc.score->GetPart(i))) << what;
        });
    }

    // Looks the measure up by position at the time of the call, so a case does not hold on to a
    // measure from before an earlier step.
    CMeasure* Measure(int system, int staff) { return manager->GetSystem(system)->GetMeasure(staff); }

    TreeDocument doc;
    CPart* part = nullptr;
    CSystemManager* manager = nullptr;
};

TEST_F(ScoreOperations, FrameOperationsUndoAndRedoToTheSameBytes) {
    // The lambdas capture by reference and find their staves, systems and measures when the step
    // runs, not when the table is built. A pointer taken while filling the table could be stale
    // after the steps before it have inserted, deleted and restored parts of the frame.
    struct Case {
        const char* what;
        std::function<void(COperationRecorder&)> edit;
    } cases[] = {
        {"bracketing",
         [&](auto& r) { r.Execute(std::make_unique<COpStaffBracketing>(manager->GetStaff(1), 0x377)); }},
        {"names",
         [&](auto& r) {
             r.Execute(std::make_unique<COpStaffNameAbbr>(manager->GetStaff(0), "Flute", "Fl."));
         }},
        {"template",
         [&](auto& r) { r.Execute(std::make_unique<COpStaffTemplate>(manager->GetStaff(2), 3)); }},
        {"voice program",
         [&](auto& r) { r.Execute(std::make_unique<COpStaffVoiceInstr>(manager->GetStaff(0), 2, 41)); }},
        {"hide measure", [&](auto& r) { r.Execute(std::make_unique<COpHideMeasure>(Measure(1, 1), false)); }},
        {"repeat last",
         [&](auto& r) { r.Execute(std::make_unique<COpMeasureMakeRepeatLast>(Measure(2, 0), true)); }},
        {"measure parameter",
         [&](auto& r) { r.Execute(std::make_unique<COpMeasureParam>(Measure(0, 2), 2, 700)); }},
        {"recognition rectangle",
         [&](auto& r) {
             CRecogRect rect;
             rect.Assign(2, 10, 20, 30, 40);
             r.Execute(std::make_unique<COpMeasureRecogRect>(Measure(1, 0), rect));
         }},
        {"system parameter", [&](auto& r) { manager->GetSystem(1)->SetFavSysParam(r, 2, 900); }},
        {"playback flag",
         [&](auto& r) { manager->GetSystem(0)->SetFavSysParam(r, CSystem::kPlaybackFlagParam, 0); }},
        {"multi-measure rest", [&](auto& r) { manager->GetSystem(1)->SetMultiRest(r, 4); }},
        {"insert system in the middle", [&](auto& r) { manager->InsertSystem(r, 1, 1); }},
        {"insert system at the front", [&](auto& r) { manager->InsertSystem(r, 0, 1); }},
        {"insert system at the end", [&](auto& r) { manager->InsertSystem(r, 3, 1); }},
        {"insert system with its barline before",
         [&](auto& r) {
             // One id is drawn in a statement of its own. Two NextObjectId calls in the same
             // argument list would run in an unspecified order, and the ids could change places.
             const int32_t id = r.NextObjectId();
             r.Execute(std::make_unique<COpSystemIns>(part, id, r.NextObjectId(), 2, true));
             // The frame check wants one measure per staff in a system, so the step adds them
             // itself. GetSystem(2) finds the new system here because Execute has already put it
             // in place.
             for (int k = 0; k < manager->GetStaffCount(); ++k)
                 r.Execute(std::make_unique<COpMeasureCreate>(manager->GetStaff(k), manager->GetSystem(2),
                                                              r.NextObjectId()));
         }},
        {"delete a middle system", [&](auto& r) { manager->DeleteSystemWithUndo(r, manager->GetSystem(1)); }},
        {"delete the last system", [&](auto& r) { manager->DeleteSystemWithUndo(r, manager->GetSystem(2)); }},
        {"insert staff", [&](auto& r) { manager->InsertStaff(r, CStaff::kOssiaTop, 1); }},
        {"delete staff",
         [&](auto& r) {
             // The name and the measure parameter change in the same step as the deletion. Undo
             // therefore has to bring the staff back with the changed values first and then take
             // those back too, in reverse order.
             r.Execute(std::make_unique<COpStaffNameAbbr>(manager->GetStaff(1), "Viola", "Va."));
             r.Execute(std::make_unique<COpMeasureParam>(Measure(2, 1), 0, 3000));
             manager->DeleteStaffWithUndo(r, manager->GetStaff(1));
         }},
    };
    for (const Case& c : cases)
        CheckStep(c.what, c.edit);
}

// The first system and staff hold no clef or signature here: their content would have to be deleted or
// handed on with undo first, which the measure's editing operations do.
TEST_F(ScoreOperations, DeletingTheFirstSystemOrStaffUndoesToTheSameBytes) {
    // The swap gives doc an empty score, while the one built in SetUp lives on in plain until the
    // test ends. The part and manager set by SetUp point into that old score, so both are assigned
    // anew below.
    TreeDocument plain;
    std::swap(doc.score, plain.score);
    // The score that came from plain still names plain as its document; it has to name doc, whose
    // recorder and history the steps use.
    doc.score->SetDocument(&doc);
    part = doc.AddPart(2, 3);
    manager = part->GetSystemManager();
    Measure(0, 0)->SetShown(true);
    CheckStep("delete the first system", [&](auto& r) {
        manager->GetSystem(0)->SetFavSysParam(r, 1, 55);
        manager->DeleteSystemWithUndo(r, manager->GetSystem(0));
    });
    CheckStep("delete the first staff",
              [&](auto& r) { manager->DeleteStaffWithUndo(r, manager->GetStaff(0)); });
    CheckStep("delete the only system", [&](auto& r) {
        // The systems go from the back, so the indexes of those still to be deleted do not shift.
        // Starting with index 0 would leave two systems, and index 2 would no longer exist.
        manager->DeleteSystemWithUndo(r, manager->GetSystem(2));
        manager->DeleteSystemWithUndo(r, manager->GetSystem(1));
        manager->DeleteSystemWithUndo(r, manager->GetSystem(0));
    });
}

TEST_F(ScoreOperations, SettingsOperationsUndoAndRedoToTheSameBytes) {
    CPercussionKeyMap keys;
    keys.keys[3] = 77;
    CETextStyleMgr styles;
    styles.Add(styles.GetAt(0));
    // This is a copy of the score's table. The new name is set in the copy alone, and the score
    // sees it when the operation runs.
    CInstrumentTemplateTable templates = doc.score->InstrumentTemplates();
    templates.SetInstrumentTemplateName(0, "Renamed");
    CDrumTrackPlan plan;
    plan.AppendEntry("Groove", 0);
    CPageFormatList formats;
    formats.SetMode(CPageFormatList::kCenterOnPage);
    CPageFormat recognised;
    recognised.SetSizeFromPixels(2400, 3300, 300);
    formats.AddRecognizedPage(recognised);
    struct Case {
        const char* what;
        std::function<void(COperationRecorder&)> edit;
    } cases[] = {
        {"default tempo", [&](auto&) { doc.score->SetDefaultTempo(doc.recorder, 3, 1, 60); }},
        {"drum set", [&](auto& r) { r.Execute(std::make_unique<COpScoreDrumSet>(doc.score.get(), keys)); }},
        {"drum track",
         [&](auto& r) { r.Execute(std::make_unique<COpScoreDrumTrack>(doc.score.get(), &plan, part)); }},
        {"scanned layout", [&](auto& r) { doc.score->ChangeParam(r, CScore::kParamScannedLayout, 1); }},
        {"text styles",
         [&](auto& r) { r.Execute(std::make_unique<COpScoreTextStylesChange>(doc.score.get(), styles)); }},
        {"title and composer",
         [&](auto& r) {
             r.Execute(std::make_unique<COpScoreTitleComposer>(doc.score.get(), "Title", "Composer"));
         }},
        {"score voices",
         [&](auto& r) { r.Execute(std::make_unique<COpScoreVoicesChange>(doc.score.get(), templates)); }},
        {"part name", [&](auto&) { part->SetName(doc.recorder, "Violins"); }},
        {"part parameter",
         [&](auto&) { part->ChangeParam(doc.recorder, CPart::kParamComposerOffset, 4000); }},
        {"page templates", [&](auto& r) { part->SetPageTemplates(r, formats, false, nullptr); }},
        {"insert part",
         [&](auto& r) {
             // The part's id and its start ids are all fixed before the operation is built. The
             // part goes in at index 0, so the existing part moves to index 1.
             CPartStartIds ids;
             const int32_t id = r.NextObjectId();
             for (auto& i : ids)
                 i = r.NextObjectId();
             r.Execute(std::make_unique<COpPartIns>(0, id, ids));
         }},
    };
    for (const Case& c : cases)
        CheckStep(c.what, c.edit);

    // A part made with known ids goes; undo brings it back with the same ids.
    CPart* inserted = doc.score->InsertNewPart(0, 500, {501, 502, 503, 504, 505});
    CSystemManager* m = inserted->GetSystemManager();
    // The ids are listed in the order InsertNewPart takes them: staff, system, measure, start
    // barline, end barline, here 501 to 505. They are copied out before the step because the part
    // they are read from is deleted in it.
    const CPartStartIds ids{
        m->GetStaff(0)->GetId(), m->GetSystem(0)->GetId(), m->GetSystem(0)->GetMeasure(0)->GetId(),
        m->GetSystem(0)->GetStartBarline()->GetId(), m->GetSystem(0)->GetEndBarline()->GetId()};
    const int32_t id = inserted->GetId();
    CheckStep("delete part", [&](auto& r) { r.Execute(std::make_unique<COpPartDel>(0, id, ids)); });
}

TEST_F(ScoreOperations, ResizesOfOneSystemMergeIntoOneOperation) {
    CSystem* system = manager->GetSystem(1);
    const int32_t width = system->GetLayoutWidth();
    doc.recorder.Begin(kCaptionInsertSystem);
    // The widths 100, 200 and 300 are recorded between one Begin and End and leave a single
    // operation. It has to keep the width from before the first call: undo must return to that
    // width, not to 200.
    for (int32_t w : {100, 200, 300})
        system->Resize(doc.recorder, w);
    doc.recorder.End();
    ASSERT_EQ(doc.history.GetCurrent()->GetCount(), 1);
    EXPECT_EQ(system->GetLayoutWidth(), 300);
    doc.history.Undo();
    EXPECT_EQ(manager->GetSystem(1)->GetLayoutWidth(), width);
    // A width below 1 is stored as 1.
    system->SetWidth(-5);
    EXPECT_EQ(system->GetLayoutWidth(), 1);
}

TEST_F(ScoreOperations, TargetsAreFoundByIdsAndMissingOnesChangeNothing) {
    // The operation is only built here, not executed. Its ids already name the whole path, so
    // Resolve can find the measure, its staff and its system from the score alone.
    auto op = std::make_unique<COpHideMeasure>(Measure(1, 2), true);
    CScoreAtomOperation::ObjectPath found{};
    EXPECT_TRUE(op->Resolve(doc.score.get(), op->GetIds(), found));
    EXPECT_EQ(found[CScoreAtomOperation::kMeasure], Measure(1, 2));
    EXPECT_EQ(found[CScoreAtomOperation::kStaff], manager->GetStaff(2));
    EXPECT_EQ(found[CScoreAtomOperation::kSystem], manager->GetSystem(1));

    // Renaming a staff without a name of its own and undoing it leaves it without one.
    CStaff* staff = manager->GetStaff(0);
    doc.recorder.Begin(kCaptionChangeHeader);
    doc.recorder.Execute(std::make_unique<COpStaffNameAbbr>(staff, "Oboe", "Ob."));
    doc.recorder.End();
    doc.history.Undo();
    EXPECT_EQ(staff->GetOwnName(), "");

    // A voice that follows the template records 255 as its old program.
    COpStaffVoiceInstr voice(staff, 1, 12);
    EXPECT_EQ(voice.oldValue, CStaffVoiceInstrument::kTemplateProgram);

    // The measure goes: the operation fails and changes nothing.
    CScoreAtomOperation::IdPath path = op->GetIds();
    doc.recorder.Begin(kCaptionDeleteSystem);
    manager->DeleteSystemWithUndo(doc.recorder, manager->GetSystem(1));
    doc.recorder.End();
    op->Reset();
    EXPECT_FALSE(op->Execute());
    EXPECT_FALSE(op->Resolve(doc.score.get(), path, found));

    // A score parameter other than 0 changes nothing and reads 0.
    COpScoreParam param(doc.score.get(), 7, 1);
    // Execute succeeds although nothing changes, unlike the operation above, which reports failure
    // because its target is gone.
    EXPECT_TRUE(param.Execute());
    EXPECT_EQ(doc.score->GetParam(7), 0);
}

} // namespace
