// The dialogs of the editor's current position (the System Manager and the spacing dialog) driven the way
// the user drives them, over the piano fixture (two staves on two pages): each apply is one undo step
// whose undo gives the score's bytes back; Cancel changes nothing; the walk moves the editor.
#include "dialogs/ui/InstrumentTemplatesDlg.h"
#include "dialogs/ui/ScoreEditorDialogs.h"
#include "dialogs/ui/ScrollListBox.h"
#include "dialogs/ui/SpinArrows.h"
#include "dialogs/ui/TempoDlg.h"
#include "dialogs/ui/ZazSpacingDlg.h"
#include "dialogs/ui/ZazSystemDlg.h"
#include "editing/TempoMarkEdit.h"
#include "notation/TempoChunks.h"
#include "score/BlockStaffRow.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/editing/PianoEditor.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using platform::IDOK;

// The program's preferences with their defaults, for one test.
struct ProgramPrefs : IPropertiesOwner {
    // The former owner is read before this object registers itself, because the destructor has to
    // put it back. The preferences are defined before registration, so code that asks for the
    // program's owner finds them complete from the first moment.
    ProgramPrefs() {
        previous = GetProgramOwner();
        DefineProgramPreferences(*this);
        SetProgramOwner(this);
    }
    // The tests that use this object declare it before their dialog, so the dialog is destroyed
    // first and the preferences outlive it. Keep that order when adding a test.
    ~ProgramPrefs() override { SetProgramOwner(previous); }
    // Borrowed from whoever registered it and not deleted here.
    IPropertiesOwner* previous = nullptr;
};

// Holds a freshly opened piano document, its editor and the score's bytes as they were before the
// test acted. Comparing doc.Save() with those bytes tells whether a dialog has touched the score,
// so a test can separate what a dialog merely shows from what it has applied.
class PositionDialogs : public ::testing::Test {
protected:
    // A fatal failure inside the opening helper would otherwise return from the helper alone. The
    // wrapper makes SetUp stop as well, and the framework then skips the test body instead of
    // running it on a half-opened editor.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor));
        // Cleared after the opening, so that the message counts in the tests start from zero.
        bvtest::Responder().Clear();
        // Taken after the opening, so whatever the opening itself does to the score belongs to the
        // baseline and is not mistaken for a dialog's change.
        before = doc.Save();
    }
    // The responder is shared by the tests of the program. An answer left in its queue would be
    // given to the first question of a later test.
    void TearDown() override { bvtest::Responder().Clear(); }
    CPart* Part() { return doc.score->GetPart(0); }
    CSystemManager* Manager() { return Part()->GetSystemManager(); }
    // The first system of each line of the part, in order.
    std::vector<CSystem*> LineStarts() {
        // Goes through the pages in order and through the blocks within each page, so an index
        // into the result is a line number counted across page breaks. The pointers are borrowed
        // from the score.
        std::vector<CSystem*> starts;
        for (int p = 0; p < Part()->GetPageCount(); ++p)
            for (const auto& block : Part()->GetPage(p)->Blocks())
                starts.push_back(block->GetFirstSystem());
        return starts;
    }
    // The editor is set before the initialisation, which needs it to know the position to show.
    // Calling OnInitDialog by hand stands in for showing the dialog, so no modal loop runs and the
    // test keeps control.
    void Open(CZazSystemDlg& dialog) {
        dialog.SetEditor(editor.get());
        dialog.OnInitDialog();
    }
    // The change left one undo step more, and its undo gives the bytes from before.
    void ExpectOneStepUndoneToBefore(int32_t steps) {
        // `steps` is the undo count from just before the change. The helper undoes the change it
        // checks, so a caller must test the applied result before calling it. The first comparison
        // catches a step that was recorded without altering the score.
        EXPECT_NE(doc.Save(), before);
        EXPECT_EQ(doc.history.GetUndoCount(), steps + 1);
        ASSERT_TRUE(doc.history.Undo());
        EXPECT_EQ(doc.Save(), before);
    }

    treefix::TreeDocument doc;
    bvtest::NoPrefsView view;
    // Declared after the document and the view it is opened on. Members are destroyed in reverse
    // order, so the editor goes before both of them.
    std::unique_ptr<CScoreEditor> editor;
    // A test that first prepares the score with a step of its own saves this again, so that
    // undoing the dialog's step is compared with the prepared score.
    std::vector<uint8_t> before;
};

TEST_F(PositionDialogs, SystemManagerListsTheStavesWithTheirVoices) {
    CZazSystemDlg dialog;
    Open(dialog);
    // This check is fatal because the loop below indexes the rows by line number.
    ASSERT_EQ(dialog.Rows().RowCount(), 2);
    EXPECT_EQ(dialog.List()->count(), 2);
    for (int line = 0; line < 2; ++line) {
        const std::string text = dialog.LineText(line);
        // Six tabs separate seven columns. The text begins with a tab, so column 0 has no text and
        // the name stands in column 1, the column number that the in-place edits below pass for a
        // name; 2 is the abbreviation.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 6) << text;
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a "starts with" test.
        EXPECT_EQ(text.rfind("\t" + dialog.Rows().Rows()[size_t(line)].name + "\t", 0), 0u) << text;
    }
    // Both staves stand in the first line, and nothing is to be applied yet.
    EXPECT_EQ(dialog.Rows().visibility[0], 1);
    EXPECT_EQ(dialog.Rows().visibility[1], 1);
    EXPECT_FALSE(dialog.GetDlgItem(IDOK)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(CZazSystemDlg::IDC_APPLY)->isEnabled());
}

// In these cases the row boxes and the visibility box are on when the active system controls and
// the range is not the super system. Names are locked when the active system controls and the
// range is the system or the system plus, since those ranges cover less than the part.
TEST_F(PositionDialogs, SystemManagerPermissionsFollowTheControllingSystemAndRange) {
    CZazSystemDlg dialog;
    Open(dialog);
    const int line = dialog.FirstLineOfPart();
    // `names` is checked twice, on the box that applies names and on whether a name can be edited
    // in place, because the two must agree.
    struct Case {
        int controlling;
        int range;
        bool rowBoxes;
        bool names;
    } cases[] = {
        {CZazSystemDlg::kActive, CZazSystemDlg::kRangeSystem, true, false},
        {CZazSystemDlg::kActive, CZazSystemDlg::kRangeSystemPlus, true, false},
        {CZazSystemDlg::kActive, CZazSystemDlg::kRangeScorePart, true, true},
        {CZazSystemDlg::kActive, CZazSystemDlg::kRangeSuperSystem, false, true},
        {CZazSystemDlg::kActive, CZazSystemDlg::kRangeAll, true, true},
        {CZazSystemDlg::kSuper, CZazSystemDlg::kRangeSystem, false, true},
        {CZazSystemDlg::kSuper, CZazSystemDlg::kRangeAll, false, true},
    };
    for (const Case& c : cases) {
        // One dialog serves all the cases, so the permissions must be worked out anew from both
        // settings. Anything left from the previous combination would show up as a failure in the
        // next.
        dialog.SetControlling(c.controlling);
        dialog.SetApplyRange(c.range);
        const std::string what = std::to_string(c.controlling) + "/" + std::to_string(c.range);
        EXPECT_EQ(dialog.GetDlgItem(CZazSystemDlg::IDC_ROW_CHECK)->isEnabled(), c.rowBoxes) << what;
        EXPECT_EQ(dialog.GetDlgItem(CZazSystemDlg::IDC_APPLY_VISIBILITY)->isEnabled(), c.rowBoxes) << what;
        EXPECT_EQ(dialog.GetDlgItem(CZazSystemDlg::IDC_APPLY_NAMES)->isEnabled(), c.names) << what;
        EXPECT_EQ(dialog.StartInPlaceEdit(line, 1), c.names) << what;
        // While an edit is open, this ends the edit and not the dialog. Without it, the editor of
        // one case would still be open when the next case changes the range.
        dialog.reject();
        EXPECT_FALSE(dialog.IsEditing()) << what;
    }
}

// A name without a matching template also supplies the abbreviation. Up to 15 characters it is
// taken whole; the name of 20 characters is cut to its first 14 plus a period, which makes 15
// again. A template's name is recognised whatever its case, and then the template's own spelling
// and abbreviation are used.
TEST_F(PositionDialogs, SystemManagerCommitsTypedNames) {
    ProgramPrefs prefs;
    CZazSystemDlg dialog;
    Open(dialog);
    const int line = dialog.FirstLineOfPart();
    const CInstrumentTemplateTable& table = doc.score->InstrumentTemplates();
    // The template case and the program check after the loop both read entry 1.
    ASSERT_GT(table.Count(), 1);
    const std::string templateName = table.GetInstrumentTemplateName(1);
    struct Case {
        std::string typed;
        std::string name;
        std::string abbreviation;
    } cases[] = {
        {"  Stage left  ", "Stage left", "Stage left"},
        {"Fifteen letters", "Fifteen letters", "Fifteen letters"},
        {"A name of twenty ch.", "A name of twenty ch.", "A name of twen."},
        {QString::fromStdString(templateName).toUpper().toStdString(), templateName,
         table.GetInstrumentTemplateAbbreviation(1)},
    };
    // The cases all edit the same row, each overwriting the one before. The template case has to
    // stay last, because the program check after the loop looks at what it left behind.
    for (const Case& c : cases) {
        ASSERT_TRUE(dialog.StartInPlaceEdit(line, 1)) << c.typed;
        // Setting the text does not emit the combo box's activated signal, so this counts as
        // typing and not as a choice from the list.
        dialog.NameEditor()->setEditText(QString::fromStdString(c.typed));
        dialog.CommitInPlaceEdit();
        const CSystemManagerRow& row = dialog.Rows().Rows()[0];
        EXPECT_EQ(row.name, c.name);
        EXPECT_EQ(row.abbreviation, c.abbreviation) << c.typed;
    }
    // The template gave its program to all four voices.
    for (int program : dialog.Rows().Rows()[0].programs)
        EXPECT_EQ(program, table.At(1).program);
    // The test clicks none of these boxes. The commits alone mark the dialog as pending, tick what
    // is to be applied and enable OK, which is disabled in a freshly opened dialog.
    EXPECT_TRUE(dialog.IsPending());
    EXPECT_TRUE(dialog.IsDlgButtonChecked(CZazSystemDlg::IDC_APPLY_NAMES));
    EXPECT_TRUE(dialog.IsDlgButtonChecked(CZazSystemDlg::IDC_APPLY_VOICES));
    EXPECT_TRUE(dialog.GetDlgItem(IDOK)->isEnabled());
}

TEST_F(PositionDialogs, AddNewPartMakesATemplateAsOneStepAndNamesTheRowWithIt) {
    bvtest::UserDataHome home;
    CZazSystemDlg dialog;
    Open(dialog);
    const int line = dialog.FirstLineOfPart();
    const int32_t steps = doc.history.GetUndoCount();
    // The count before the addition is also the index the new template will get, as it is
    // appended. The abbreviation check below uses it that way.
    const int templates = doc.score->InstrumentTemplates().Count();
    // Runs in place of the template dialog's modal loop, from within the signal emitted below. The
    // cast is unchecked, so the script may be installed only where the template dialog is the one
    // that opens.
    auto addLute = [](CScoreDialog& d) {
        auto& t = static_cast<CInstrumentTemplatesDialog&>(d);
        if (!t.IsEditing())
            t.OnAdd();
        static_cast<QLineEdit*>(t.GetDlgItem(CInstrumentTemplatesDialog::IDC_TEXT_EDITOR))->setText("Lute");
        // Closing with true takes the typed text over into the template being edited; OK then
        // accepts the table.
        t.CloseEditor(true);
        return t.PressOK();
    };
    // Cancel there leaves the name as it was and the score untouched.
    {
        // The inner scope removes this cancelling script before the next one is installed.
        bvtest::ScriptedDialogs scripted([](CScoreDialog&) { return platform::IDCANCEL; });
        ASSERT_TRUE(dialog.StartInPlaceEdit(line, 1));
        // Entry 0 of the name list is the one that opens the template dialog. The signal is
        // emitted by hand because choosing an entry from code would not send it.
        emit dialog.NameEditor()->activated(0);
        // After a cancelled template dialog the test ends the edit itself. After a successful one
        // the row's editor has already closed, as the check further down shows.
        dialog.FinishInPlaceEdit();
        EXPECT_EQ(doc.Save(), before);
    }
    bvtest::ScriptedDialogs scripted(addLute);
    ASSERT_TRUE(dialog.StartInPlaceEdit(line, 1));
    emit dialog.NameEditor()->activated(0);
    EXPECT_FALSE(dialog.IsEditing());
    const CSystemManagerRow& row = dialog.Rows().Rows()[0];
    ASSERT_EQ(doc.score->InstrumentTemplates().Count(), templates + 1);
    // The row takes the new template's name and abbreviation.
    EXPECT_EQ(row.name, "Lute");
    EXPECT_EQ(row.abbreviation,
              doc.score->InstrumentTemplates().GetInstrumentTemplateAbbreviation(templates));
    EXPECT_EQ(doc.history.GetCurrent()->captionId, 44091);
    // Neither OK nor Apply was pressed in the System Manager, so this one step comes from adding
    // the template to the score's table.
    ExpectOneStepUndoneToBefore(steps);
}

TEST_F(PositionDialogs, SystemManagerOkWhileEditingEndsTheEditThenAppliesNamesAsOneStep) {
    CZazSystemDlg dialog;
    Open(dialog);
    const int32_t steps = doc.history.GetUndoCount();
    // Opens the abbreviation, column 2, of the second staff, which stands one line below the first
    // staff of the part.
    ASSERT_TRUE(dialog.StartInPlaceEdit(dialog.FirstLineOfPart() + 1, 2));
    dialog.AbbreviationEditor()->setText(" L.H. ");
    // A return of 0 means the dialog stays open. This press takes the typed text into the row and
    // goes no further, so the score is still unchanged; the next press does the applying. The
    // spaces around the text are trimmed on the way.
    EXPECT_EQ(dialog.PressOK(), 0);
    EXPECT_FALSE(dialog.IsEditing());
    EXPECT_EQ(doc.Save(), before);
    EXPECT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(Manager()->GetRegularStaff(1)->GetAbbreviation(), "L.H.");
    ExpectOneStepUndoneToBefore(steps);
}

TEST_F(PositionDialogs, SystemManagerCancelChangesNothing) {
    CZazSystemDlg dialog;
    Open(dialog);
    const int line = dialog.FirstLineOfPart();
    ASSERT_TRUE(dialog.StartInPlaceEdit(line, 2));
    dialog.AbbreviationEditor()->setText("X");
    // The first Cancel only ends the edit, restoring the line.
    const std::string shown = dialog.LineText(line);
    // The line was read while "X" already stood in the editor. That it reads the same afterwards
    // shows that typed text stays out of the row until it is committed.
    dialog.reject();
    EXPECT_FALSE(dialog.IsEditing());
    EXPECT_EQ(dialog.LineText(line), shown);
    // With no edit open any more, these clicks leave a visibility change waiting, and the second
    // Cancel has to drop it together with the dialog.
    dialog.ClickRowCheck(1);
    dialog.ClickApplyCheck(CZazSystemDlg::IDC_APPLY_VISIBILITY);
    dialog.reject();
    EXPECT_EQ(doc.Save(), before);
    // The count rules out an empty undo step, which a comparison of the bytes alone would not
    // notice.
    EXPECT_EQ(doc.history.GetUndoCount(), 0);
}

TEST_F(PositionDialogs, SystemManagerHidesAStaffInTheCurrentLineOnly) {
    const std::vector<CSystem*> starts = LineStarts();
    // A second line is needed to show that the staff stays visible outside the current line.
    ASSERT_GE(starts.size(), 2u);
    CZazSystemDlg dialog;
    Open(dialog);
    dialog.SetApplyRange(CZazSystemDlg::kRangeSystem);
    // Both staves start ticked, so this click unticks the lower one.
    dialog.ClickRowCheck(1);
    // The real button is clicked so that its handler runs as it would for the user. A disabled
    // button ignores click(), so this step also depends on the range chosen above leaving the box
    // enabled.
    static_cast<QAbstractButton*>(dialog.GetDlgItem(CZazSystemDlg::IDC_APPLY_VISIBILITY))->click();
    const int32_t steps = doc.history.GetUndoCount();
    // No preferences: the data-loss question is not asked.
    EXPECT_EQ(dialog.PressOK(), IDOK);
    EXPECT_TRUE(bvtest::Responder().CheckedBoxes().empty());
    // The index given to GetMeasure is the staff. The systems were collected before the apply and
    // are still used here, since hiding a staff switches its measures off and leaves the systems
    // in place.
    EXPECT_FALSE(starts[0]->GetMeasure(1)->IsShown());
    EXPECT_TRUE(starts[0]->GetMeasure(0)->IsShown());
    EXPECT_TRUE(starts[1]->GetMeasure(1)->IsShown());
    ExpectOneStepUndoneToBefore(steps);
}

TEST_F(PositionDialogs, SystemManagerAsksBeforeLosingNotesAndCancelAppliesNothing) {
    // With the preferences registered the data-loss question is asked; the previous test runs
    // without them and sees no question.
    ProgramPrefs prefs;
    CZazSystemDlg dialog;
    Open(dialog);
    dialog.ClickRowCheck(1);
    static_cast<QAbstractButton*>(dialog.GetDlgItem(CZazSystemDlg::IDC_APPLY_VISIBILITY))->click();
    // The answer has to be queued before OK is pressed, because the question is asked and answered
    // within that call. The third button is "Cancel", going by the order of the buttons checked
    // below.
    bvtest::Responder().QueueAnswer(CZazPrevNextDialog::kThirdButton);
    EXPECT_EQ(dialog.PressOK(), 0);
    ASSERT_EQ(bvtest::Responder().CheckedBoxes().size(), 1u);
    EXPECT_EQ(bvtest::Responder().CheckedBoxes()[0].buttons,
              (std::vector<std::string>{"OK-New", "OK", "Cancel"}));
    EXPECT_EQ(doc.Save(), before);
    // "OK-New" ends the dialog for a new document without touching this one.
    bvtest::Responder().QueueAnswer(CZazPrevNextDialog::kFirstButton);
    // The cancelled attempt left the unticked row and the visibility box as they were, so pressing
    // OK again leads to the same question, this time answered with the first button.
    EXPECT_EQ(dialog.PressOK(), IDOK);
    EXPECT_TRUE(dialog.WantsNewDocument());
    EXPECT_EQ(doc.Save(), before);
}

// No range is set here, so the one the dialog opens with applies. In that range an unticked staff
// is removed from the part, where the range of a single system merely hides it in one line.
TEST_F(PositionDialogs, SystemManagerWithAllDeletesAnUntickedStaff) {
    CZazSystemDlg dialog;
    Open(dialog);
    dialog.ClickRowCheck(0);
    static_cast<QAbstractButton*>(dialog.GetDlgItem(CZazSystemDlg::IDC_APPLY_VISIBILITY))->click();
    const int32_t steps = doc.history.GetUndoCount();
    // Kept to show that the surviving staff is the same object, moved from index 1 to index 0, and
    // not a new one built in its place.
    const CStaff* lower = Manager()->GetRegularStaff(1);
    EXPECT_NE(dialog.GetDlgItem(CZazSystemDlg::IDC_APPLY)->isEnabled(), false);
    // Apply leaves the dialog open, so its rows and its list must be rebuilt to match the part,
    // which now has one staff.
    ASSERT_TRUE(dialog.Apply(false, nullptr));
    ASSERT_EQ(Manager()->GetRegularStaffCount(), 1);
    EXPECT_EQ(Manager()->GetRegularStaff(0), lower);
    EXPECT_EQ(dialog.Rows().RowCount(), 1);
    EXPECT_EQ(dialog.List()->count(), 1);
    ExpectOneStepUndoneToBefore(steps);
    EXPECT_EQ(Manager()->GetRegularStaffCount(), 2);
}

TEST_F(PositionDialogs, ApplyToANewPartKeepsTheTickedStavesWithTheNewDocumentsSpacing) {
    CZazSystemDlg dialog;
    Open(dialog);
    dialog.ClickRowCheck(0);
    const CStaff* lower = Manager()->GetRegularStaff(1);
    const int32_t steps = doc.history.GetUndoCount();
    const auto before = doc.Save();
    // Called on the rows directly, past the dialog's buttons and questions. The recorder gathers
    // the removal of the staff and the new spacing into one undo step.
    dialog.Rows().ApplyToNewPart(doc.recorder, *Part(), {true, false, false});
    ASSERT_EQ(Manager()->GetRegularStaffCount(), 1);
    EXPECT_EQ(Manager()->GetRegularStaff(0), lower);
    CSystem* system = Manager()->GetSystem(0);
    EXPECT_EQ(system->GetFavSysParam(0), 914);
    EXPECT_EQ(system->GetMeasure(0)->GetParam(0), 2743);
    EXPECT_EQ(system->GetMeasure(0)->GetParam(1), 2743);
    EXPECT_EQ(system->GetMeasure(0)->GetParam(2), 457);
    // The shared helper is not used here, because the layout must run between the undo and the
    // comparison of the bytes.
    EXPECT_EQ(doc.history.GetUndoCount(), steps + 1);
    ASSERT_TRUE(doc.history.Undo());
    // The document lays the score out again after every undo.
    doc.score->Repaginate(nullptr);
    EXPECT_EQ(Manager()->GetRegularStaffCount(), 2);
    EXPECT_EQ(doc.Save(), before);
}

TEST_F(PositionDialogs, SystemManagerRefusesVisibilityWithNoStaffTicked) {
    CZazSystemDlg dialog;
    Open(dialog);
    dialog.ClickRowCheck(0);
    dialog.ClickRowCheck(1);
    static_cast<QAbstractButton*>(dialog.GetDlgItem(CZazSystemDlg::IDC_APPLY_VISIBILITY))->click();
    // The refusal comes before anything is applied and leaves the dialog open. OK and the apply to
    // a new document are refused separately, which is why two messages are expected below.
    EXPECT_EQ(dialog.PressOK(), 0);
    EXPECT_FALSE(dialog.ApplyToNew());
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "At least one staff must be checked to apply visibility.");
    EXPECT_EQ(doc.Save(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), 0);
}

TEST_F(PositionDialogs, SystemManagerSuperSystemAppliesNamesButNoVisibility) {
    CZazSystemDlg dialog;
    Open(dialog);
    dialog.SetApplyRange(CZazSystemDlg::kRangeSuperSystem);
    // Visibility cannot be chosen in this range; unticking a staff while "Active" still applies nothing.
    EXPECT_FALSE(dialog.GetDlgItem(CZazSystemDlg::IDC_APPLY_VISIBILITY)->isEnabled());
    ASSERT_TRUE(dialog.StartInPlaceEdit(dialog.FirstLineOfPart(), 1));
    dialog.NameEditor()->setEditText("Upper");
    dialog.CommitInPlaceEdit();
    const int32_t steps = doc.history.GetUndoCount();
    EXPECT_EQ(dialog.PressOK(), IDOK);
    // Read before the undo at the end of the test, which takes the name back again.
    EXPECT_EQ(Manager()->GetRegularStaff(0)->GetName(), "Upper");
    for (CSystem* start : LineStarts())
        EXPECT_TRUE(start->GetMeasure(1)->IsShown());
    ExpectOneStepUndoneToBefore(steps);
}

TEST_F(PositionDialogs, WalkButtonsFollowThePositionAndPendingChangesAreConfirmed) {
    CZazSystemDlg dialog;
    Open(dialog);
    // Captures the dialog by reference and looks the button up at the time of the call, so it
    // reports the state after the latest walk.
    auto enabled = [&dialog](int id) { return dialog.GetDlgItem(id)->isEnabled(); };
    // The first line of the first page of the only part.
    for (int id : {CZazPrevNextDialog::IDC_PREV_PART, CZazPrevNextDialog::IDC_PREV_PAGE,
                   CZazPrevNextDialog::IDC_PREV_SYSTEM, CZazPrevNextDialog::IDC_NEXT_PART})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(enabled(CZazPrevNextDialog::IDC_NEXT_SYSTEM));
    EXPECT_TRUE(enabled(CZazPrevNextDialog::IDC_NEXT_PAGE));
    dialog.Navigate(CZazPrevNextDialog::IDC_NEXT_PAGE);
    EXPECT_EQ(editor->GetPageIndex(), 1);
    EXPECT_EQ(editor->GetBlockIndex(), 0);
    EXPECT_FALSE(enabled(CZazPrevNextDialog::IDC_NEXT_PAGE));
    EXPECT_TRUE(enabled(CZazPrevNextDialog::IDC_PREV_SYSTEM));
    // To the last line of the last page: every next button is off.
    while (enabled(CZazPrevNextDialog::IDC_NEXT_SYSTEM))
        dialog.Navigate(CZazPrevNextDialog::IDC_NEXT_SYSTEM);
    // The walk stopped because the button went off, and this confirms that it went off on the last
    // block and not earlier.
    EXPECT_EQ(editor->GetBlockIndex() + 1, int(Part()->GetPage(1)->Blocks().size()));
    // Back over the page break lands on the previous page's last line.
    const int lines = int(Part()->GetPage(0)->Blocks().size());
    // From block k this takes k + 1 steps: k to reach the page's first line and one more over the
    // break. From block 2, for example, the walk visits block 1, block 0 and then the previous
    // page.
    for (int k = editor->GetBlockIndex(); k >= 0; --k)
        dialog.Navigate(CZazPrevNextDialog::IDC_PREV_SYSTEM);
    EXPECT_EQ(editor->GetPageIndex(), 0);
    EXPECT_EQ(editor->GetBlockIndex(), lines - 1);
    // A pending change: "Cancel" keeps the position and the change; "Discard" drops it and walks on.
    ASSERT_TRUE(dialog.StartInPlaceEdit(dialog.FirstLineOfPart(), 2));
    dialog.AbbreviationEditor()->setText("R.");
    dialog.CommitInPlaceEdit();
    // The third answer is "Cancel" and the second, queued further down, is "Discard". The question
    // comes up inside Navigate, before the editor moves.
    bvtest::Responder().QueueAnswer(CZazPrevNextDialog::kThirdButton);
    dialog.Navigate(CZazPrevNextDialog::IDC_NEXT_SYSTEM);
    EXPECT_EQ(editor->GetBlockIndex(), lines - 1);
    EXPECT_TRUE(dialog.IsPending());
    bvtest::Responder().QueueAnswer(CZazPrevNextDialog::kSecondButton);
    dialog.Navigate(CZazPrevNextDialog::IDC_NEXT_SYSTEM);
    EXPECT_EQ(editor->GetPageIndex(), 1);
    EXPECT_FALSE(dialog.IsPending());
    // The whole walk and the discarded abbreviation have left the score as it was opened.
    EXPECT_EQ(doc.Save(), before);
}

TEST_F(PositionDialogs, PendingChangesFollowTheRememberedAnswer) {
    ProgramPrefs prefs;
    // With 1 stored as the remembered answer, walking on applies the pending change without
    // asking.
    prefs.SetPrefInt(ProgPref::kSystemManagerPendingChanges, 1);
    CZazSystemDlg dialog;
    Open(dialog);
    ASSERT_TRUE(dialog.StartInPlaceEdit(dialog.FirstLineOfPart(), 2));
    dialog.AbbreviationEditor()->setText("R.");
    dialog.CommitInPlaceEdit();
    dialog.Navigate(CZazPrevNextDialog::IDC_NEXT_SYSTEM);
    EXPECT_TRUE(bvtest::Responder().CheckedBoxes().empty());
    EXPECT_EQ(Manager()->GetRegularStaff(0)->GetAbbreviation(), "R.");
    // The applied abbreviation is the one step; moving the editor adds none of its own.
    EXPECT_EQ(doc.history.GetUndoCount(), 1);
}

// --- the spacing dialog -----------------------------------------------------------------------------------

TEST_F(PositionDialogs, SpacingTypedValuesApplyAtOnceAsOneStepPerPosition) {
    ProgramPrefs prefs;
    // Set before the dialog is initialised, so that its fields are shown and read in millimetres.
    prefs.SetPrefInt(ProgPref::kDisplayUnits, 1);
    ASSERT_NE(editor->GetCurrentLine(), nullptr);
    CMeasure* upper = editor->GetCurrentLine()->Rows()[0]->Measures().front();
    // A preparing step of its own, made past the dialog. The changes between Begin and End form
    // one undo step.
    doc.recorder.Begin(0);
    upper->ChangeParamWithUndo(doc.recorder, 0, 2743);
    doc.recorder.End();
    editor->Relayout();
    // The baseline is saved again with the prepared value in it, and the steps are counted after
    // it. Undoing the dialog's step must therefore return to 2743 and not to the fixture's opening
    // state.
    before = doc.Save();
    const int32_t steps = doc.history.GetUndoCount();
    CZazSpacingDlg dialog;
    dialog.SetEditor(editor.get());
    dialog.OnInitDialog();
    // 2743 score units show as 7.6 mm; a typed 7.6 is 7.6 x 360, while a field left as shown keeps its
    // exact value.
    EXPECT_NE(dialog.LineText(0).find("\t7.6\t"), std::string::npos) << dialog.LineText(0);
    ASSERT_TRUE(dialog.StartInPlaceEdit(0, 3));
    EXPECT_EQ(dialog.GetDlgItemText(CZazSpacingDlg::IDC_TOP), "7.6");
    dialog.SetDlgItemText(CZazSpacingDlg::IDC_BOTTOM, "7.6");
    // Both values are written to the score as they are typed, yet they share the step of this
    // position with the bottom spacing. The second replaces the first, so 6 x 360 = 2160 remains.
    dialog.SetDlgItemText(CZazSpacingDlg::IDC_SYSTEM_SPACING, "5");
    dialog.SetDlgItemText(CZazSpacingDlg::IDC_SYSTEM_SPACING, "6");
    EXPECT_EQ(upper->GetParam(0), 2743);
    // 7.6 x 360 = 2736, which differs from the 2743 of the untouched field although both read 7.6.
    // Writing back all the fields from their texts would lose those 7 units.
    EXPECT_EQ(upper->GetParam(1), 2736);
    EXPECT_EQ(editor->GetCurrentLine()->GetFirstSystem()->GetFavSysParam(0), 6 * 360);
    // OK only ends the edit first; the second OK closes.
    EXPECT_EQ(dialog.PressOK(), 0);
    EXPECT_EQ(dialog.PressOK(), IDOK);
    ExpectOneStepUndoneToBefore(steps);
}

// Both limits belong to the range: 0.1 and 10 are accepted, while 0.09 and 10.01 are refused. A
// refused text neither reaches the score nor lets OK close the dialog.
TEST_F(PositionDialogs, SpacingRefusesValuesOutsideTheRangesAndCancelUndoesThePosition) {
    CZazSpacingDlg dialog;
    dialog.SetEditor(editor.get());
    dialog.OnInitDialog();
    for (const char* typed : {"0.09", "10.01", "x", ""}) {
        dialog.SetDlgItemText(CZazSpacingDlg::IDC_SYSTEM_SPACING, typed);
        EXPECT_EQ(doc.Save(), before) << typed;
        EXPECT_EQ(dialog.PressOK(), 0) << typed;
    }
    const auto shown = bvtest::Responder().Messages();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().text.find("0.1"), std::string::npos) << shown.back().text;
    for (const char* typed : {"0.1", "10"}) {
        dialog.SetDlgItemText(CZazSpacingDlg::IDC_SYSTEM_SPACING, typed);
        EXPECT_NE(doc.Save(), before) << typed;
    }
    // Arrows stop at the ends of their ranges.
    ASSERT_TRUE(dialog.StartInPlaceEdit(1, 5));
    // The arrows have consecutive ids, and the third pair belongs to the line field read below.
    auto* arrows = static_cast<CSpinArrows*>(dialog.GetDlgItem(CZazSpacingDlg::IDC_SPIN_TOP + 2));
    arrows->SetPos(1);
    dialog.Spin(CZazSpacingDlg::IDC_SPIN_TOP + 2, -1);
    EXPECT_EQ(dialog.GetDlgItemText(CZazSpacingDlg::IDC_LINE), "0.01");
    // One Cancel is enough here although an edit is open, unlike in the System Manager. It takes
    // back everything typed at this position, the accepted 0.1 and 10 included, and leaves no step
    // in the history.
    dialog.reject();
    EXPECT_EQ(doc.Save(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), 0);
}

TEST_F(PositionDialogs, SpacingCancelAfterAWalkKeepsTheFirstPositionsStep) {
    CZazSpacingDlg dialog;
    dialog.SetEditor(editor.get());
    dialog.OnInitDialog();
    const std::vector<CSystem*> starts = LineStarts();
    dialog.SetDlgItemText(CZazSpacingDlg::IDC_TOP_OFFSET, "17");
    const auto afterFirst = doc.Save();
    EXPECT_NE(afterFirst, before);
    // Walking on completes the step of the position being left. No question is asked, since the
    // spacing is already in the score.
    dialog.Navigate(CZazPrevNextDialog::IDC_NEXT_SYSTEM);
    EXPECT_EQ(doc.history.GetUndoCount(), 1);
    dialog.SetDlgItemText(CZazSpacingDlg::IDC_TOP_OFFSET, "19");
    EXPECT_NE(doc.Save(), afterFirst);
    // Takes back the 19 typed at the second position. The 17 belongs to a completed step and
    // stays, with its undo still available.
    dialog.reject();
    EXPECT_EQ(doc.Save(), afterFirst);
    EXPECT_EQ(doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);
}

TEST_F(PositionDialogs, SpacingCopyToAllSystemsGivesThePartTheSpacingButNotTheOffset) {
    CZazSpacingDlg dialog;
    dialog.SetEditor(editor.get());
    dialog.OnInitDialog();
    dialog.SetDlgItemText(CZazSpacingDlg::IDC_SYSTEM_SPACING, "4");
    dialog.SetDlgItemText(CZazSpacingDlg::IDC_TOP_OFFSET, "2");
    // Gives the current spacing to the other systems of the part. The offset belongs to the
    // position where it was typed and is not carried along.
    dialog.Copy();
    EXPECT_EQ(dialog.PressOK(), IDOK);
    // The factor comes from the dialog because this test sets no unit preference. The product is
    // cut to a whole number before it is compared with the stored parameter.
    const int32_t spacing = static_cast<int32_t>(4 * CZazSpacingDlg::UnitSize());
    const std::vector<CSystem*> starts = LineStarts();
    for (CSystem* start : starts)
        EXPECT_EQ(start->GetFavSysParam(0), spacing);
    // Parameter 0 is the spacing and parameter 4 the offset, which stays with the first line.
    EXPECT_EQ(starts[0]->GetFavSysParam(4), static_cast<int32_t>(2 * CZazSpacingDlg::UnitSize()));
    EXPECT_NE(starts[1]->GetFavSysParam(4), starts[0]->GetFavSysParam(4));
    // The copy and the first position are separate steps, both undone back to the start.
    while (doc.history.GetUndoCount() > 0)
        ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);
}

// --- a tempo mark already in the score --------------------------------------------------------------------

TEST_F(PositionDialogs, TempoDialogOnAnExistingMarkChangesItAsOneStep) {
    CMeasure* first = Manager()->GetSystem(0)->GetMeasure(0);
    // The mark is created and given its tempo of 100 in a step of its own, ahead of the baseline,
    // so the undo at the end must restore the mark and not remove it.
    doc.recorder.Begin(0);
    CTempoMarkChunk* mark = CreateTempoMarkWithUndo(&doc.recorder, first, 0, doc.recorder.NextObjectId());
    ASSERT_NE(mark, nullptr);
    mark->SetTempoWithUndo(&doc.recorder, 4, 0, 100);
    doc.recorder.End();
    before = doc.Save();
    const int32_t steps = doc.history.GetUndoCount();
    // Registered by address, because the tempo edit reaches its dialog through this registration.
    // It must be withdrawn before the object goes out of scope.
    CScoreEditorDialogs dialogs;
    SetScoreEditorDialogs(&dialogs);
    // Three ways to leave the mark alone: cancelling a valid tempo, accepting the tempo it already
    // has, and cancelling another value. The accepted 100 must not make an empty step either.
    struct Case {
        const char* typed;
        int answer;
    } unchanged[] = {{"90", platform::IDCANCEL}, {"100", platform::IDOK}, {"250", platform::IDCANCEL}};
    for (const Case& c : unchanged) {
        // Capturing the case by reference works because the script runs within the EditTempoMark
        // call of the same round.
        CScoreDialog::SetScript([&c](CScoreDialog& d) {
            // Seeing 100 in each round shows that nothing typed in a cancelled round is carried
            // over.
            EXPECT_EQ(d.GetDlgItemText(CTempoDlg::IDC_TEMPO), "100");
            d.SetDlgItemText(CTempoDlg::IDC_TEMPO, c.typed);
            return c.answer == platform::IDOK ? d.PressOK() : c.answer;
        });
        EXPECT_FALSE(EditTempoMark(doc.recorder, *mark)) << c.typed;
        EXPECT_EQ(doc.Save(), before) << c.typed;
    }
    CScoreDialog::SetScript([](CScoreDialog& d) {
        d.SetDlgItemText(CTempoDlg::IDC_TEMPO, "90");
        return d.PressOK();
    });
    EXPECT_TRUE(EditTempoMark(doc.recorder, *mark));
    // The script and the registration are global, so both are cleared here before later tests run.
    CScoreDialog::SetScript({});
    SetScoreEditorDialogs(nullptr);
    EXPECT_EQ(mark->GetBpm(), 90);
    ExpectOneStepUndoneToBefore(steps);
}

// Needs no score or editor, so it is a plain test and the fixture's opening work is left out.
TEST(PositionDialogLayout, EveryDialogFitsItsTextsAtDefaultAndLargerFonts) {
    CZazSystemDlg system;
    bvtest::ExpectTextsFit(system, "System Manager");
    CZazSpacingDlg spacing;
    bvtest::ExpectTextsFit(spacing, "Spacing");
}

} // namespace
