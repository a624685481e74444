// The score dialogs answered in place of their modal loops: tempo, expression and its dictionary, the
// small dialogs, and the editor's marks they make (one undo step each; Cancel changes nothing).
#include "dialogs/ExpressionDictionary.h"
#include "dialogs/ui/ExpressionDlg.h"
#include "dialogs/ui/NewZazDlg.h"
#include "dialogs/ui/ScoreEditorDialogs.h"
#include "dialogs/ui/ScrollListBox.h"
#include "dialogs/ui/SmallScoreDlgs.h"
#include "dialogs/ui/SpinArrows.h"
#include "dialogs/ui/TempoDlg.h"
#include "editing/ScoreEditor.h"
#include "notation/BarlineChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/TempoChunks.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/PageFormat.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/editing/PianoEditor.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/FixtureScore.h"
#include "tests/support/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using bvtest::ExpectTextsFit;
using bvtest::ScriptedDialogs;
using bvtest::UserDataHome;
using platform::IDCANCEL;
using platform::IDOK;

// --- tempo -------------------------------------------------------------------------------------------------

TEST(TempoDialog, ChangingTheBeatKeepsTheSpeedWithinTheRange) {
    // Items: 0 eighth, 1 quarter, 2 dotted quarter, 3 half.
    struct Case {
        // The tempo the dialog opens with, counted in quarters, since no case sets another beat
        // first.
        int tempo;
        // List positions picked one after another in the same dialog, so a later pick starts from
        // the number the earlier one left.
        std::vector<int> items;
        // The number expected after each pick. For 120, an eighth would be 240 and is held at 200;
        // a dotted quarter gives 120 / 1.5 = 80, and going back to the quarter gives 120 again.
        std::vector<std::string> shown;
    } cases[] = {
        {120, {0}, {"200"}},
        {120, {2, 1}, {"80", "120"}},
        {90, {3}, {"45"}},
        // A half at 15 shows and keeps 30, which is a quarter at 60.
        {30, {3, 1}, {"30", "60"}},
    };
    // Each case gets a new dialog, because the picks change the tempo and beat it holds.
    for (const Case& c : cases) {
        CTempoDlg dialog;
        dialog.tempo = c.tempo;
        dialog.OnInitDialog();
        for (size_t k = 0; k < c.items.size(); ++k) {
            dialog.OnBaseNoteChanged(c.items[k]);
            EXPECT_EQ(dialog.GetDlgItemText(CTempoDlg::IDC_TEMPO), c.shown[k]) << c.tempo << " step " << k;
        }
        // OK has to hand over the number last shown, so the picked beat and the tempo member
        // cannot drift apart, and the picture has to carry the same number.
        EXPECT_EQ(dialog.PressOK(), IDOK);
        EXPECT_EQ(std::to_string(dialog.tempo), c.shown.back());
        EXPECT_EQ(dialog.Picture()->Tempo(), dialog.tempo);
    }
}

// The range is 30 to 200, and the slider stands for tens with halves rounded up: 125 is at 13 and
// 124 at 12. The tempo member is clamped while the text is being typed, before OK.
TEST(TempoDialog, TypedNumbersAreClampedAndTheSliderFollows) {
    CTempoDlg dialog;
    dialog.beatCode = 6; // a sixteenth: not offered, the quarter is shown
    dialog.OnInitDialog();
    // Position 1 is the quarter. Opening with a beat that is not in the list has to land on it and
    // leave the tempo at 120, which is 12 on the slider.
    EXPECT_EQ(dialog.BaseNote()->currentIndex(), 1);
    EXPECT_EQ(dialog.Slider()->value(), 12);
    struct Case {
        const char* typed;
        int tempo;
        int slider;
    } cases[] = {{"25", 30, 3}, {"250", 200, 20}, {"125", 125, 13}, {"124", 124, 12}, {"", 30, 3}};
    // The same dialog takes all the texts in turn, so each one also shows that the value before it
    // leaves nothing behind. An empty text counts as below the range and gives 30.
    for (const Case& c : cases) {
        dialog.SetDlgItemText(CTempoDlg::IDC_TEMPO, c.typed);
        EXPECT_EQ(dialog.tempo, c.tempo) << c.typed;
        EXPECT_EQ(dialog.Slider()->value(), c.slider) << c.typed;
    }
    // The link also works from slider to text: position 7 writes 7 * 10 = 70.
    dialog.Slider()->setValue(7);
    EXPECT_EQ(dialog.GetDlgItemText(CTempoDlg::IDC_TEMPO), "70");
    auto* spin = static_cast<CSpinArrows*>(dialog.GetDlgItem(CTempoDlg::IDC_SPIN));
    dialog.SetDlgItemText(CTempoDlg::IDC_TEMPO, "200");
    // At the upper end a step of the arrows must leave 200 standing and neither pass the limit nor
    // wrap round.
    spin->Step(1);
    EXPECT_EQ(dialog.GetDlgItemText(CTempoDlg::IDC_TEMPO), "200");
    dialog.SetDlgItemText(CTempoDlg::IDC_TEMPO, "250");
    // The text still says 250 here, so OK must return the clamped 200. It also replaces the
    // sixteenth's code 6 by 4, the code of the quarter that was shown.
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.beatCode, 4);
    EXPECT_EQ(dialog.beatDots, 0);
    EXPECT_EQ(dialog.tempo, 200);
}

TEST(TempoDialog, NewScoreTempoButtonTakesOnlyAnOk) {
    CNewZazDlg dialog(nullptr);
    dialog.OnInitDialog();
    // Cancel comes first: its round must leave 120 behind, and the OK round then finds 120 when
    // its dialog opens.
    for (int answer : {IDCANCEL, IDOK}) {
        // The script stands in for the modal loop. It receives the dialog that OnTempo opened and
        // returns the code the loop would have ended with, so the cast holds as long as OnTempo
        // opens a tempo dialog.
        ScriptedDialogs script([answer](CScoreDialog& d) {
            auto& tempo = static_cast<CTempoDlg&>(d);
            EXPECT_EQ(tempo.GetDlgItemText(CTempoDlg::IDC_TEMPO), "120");
            tempo.OnBaseNoteChanged(2); // dotted quarter: 80
            // The beat was changed before either answer, so on Cancel the dialog already shows 80
            // and the caller has to ignore it.
            return answer == IDOK ? tempo.PressOK() : IDCANCEL;
        });
        dialog.OnTempo();
        const CNewScoreInfo& info = dialog.Request().info;
        // The unit is 4 for both answers, since a dotted quarter is a quarter with one dot; the
        // dots and the tempo tell the two rounds apart.
        EXPECT_EQ(info.tempoBeatUnit, 4);
        EXPECT_EQ(info.tempoDots, answer == IDOK ? 1 : 0);
        EXPECT_EQ(info.tempo, answer == IDOK ? 80 : 120);
    }
}

TEST(TempoDialog, DefaultTempoIsSetAsOneStepAndCancelKeepsIt) {
    treefix::RegisterKinds();
    treefix::TreeDocument doc;
    doc.AddPart(1, 1);
    const auto before = doc.Save();
    {
        // The inner block ends this script before the next one is set up, so the two never answer
        // at the same time.
        ScriptedDialogs script([](CScoreDialog& d) {
            d.SetDlgItemText(CTempoDlg::IDC_TEMPO, "90");
            return IDCANCEL;
        });
        // False means nothing was changed, even though 90 had been typed. The saved bytes and the
        // undo count below confirm it.
        EXPECT_FALSE(EditDefaultTempo(*doc.score, doc.recorder));
    }
    EXPECT_EQ(doc.Save(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), 0);
    ScriptedDialogs script([](CScoreDialog& d) {
        auto& tempo = static_cast<CTempoDlg&>(d);
        // The dialog opens with the score's own default again, which shows that the cancelled 90
        // was not kept anywhere.
        EXPECT_EQ(tempo.GetDlgItemText(CTempoDlg::IDC_TEMPO), "120");
        tempo.OnBaseNoteChanged(2);
        return tempo.PressOK();
    });
    ASSERT_TRUE(EditDefaultTempo(*doc.score, doc.recorder));
    // The three numbers are beat unit, dots and tempo: a dotted quarter at 120 / 1.5 = 80.
    EXPECT_EQ(doc.score->GetDefaultTempo(), (CScore::Tempo{4, 1, 80}));
    EXPECT_EQ(doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);
}

// --- the editor's marks through the dialogs
// ------------------------------------------------------------------

class EditorMarks : public ::testing::Test {
protected:
    // A failed ASSERT inside OpenPianoEditor returns from that function alone; the macro passes
    // the failure on, so SetUp stops and no test body runs on a half-opened editor.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor));
        SetScoreEditorDialogs(&dialogs);
    }
    // The program holds a plain pointer to the dialogs member, so it has to be cleared before the
    // fixture is destroyed.
    void TearDown() override { SetScoreEditorDialogs(nullptr); }
    CMeasure* FirstMeasure() { return bvtest::FirstMeasure(doc); }
    int32_t PointAtFirstMeasure() { return bvtest::PointAtFirstMeasure(doc, *editor); }
    // Picks the chunks of one kind out of a measure by their runtime type, in the measure's order.
    // The measure keeps ownership: the pointers are good while their chunks live, and an undo that
    // removes a chunk ends that.
    template <class T> std::vector<T*> Find(CMeasure* m) {
        std::vector<T*> found;
        for (const auto& chunk : m->Chunks())
            if (auto* t = dynamic_cast<T*>(chunk.get()))
                found.push_back(t);
        return found;
    }
    // Runs `action` with the dialogs answered by `script`: OK must make one undo step whose undo gives the
    // bytes from before; anything else must change nothing.
    void CheckOneStepOrNothing(const CScoreDialog::Script& script, bool changes,
                               const std::function<void()>& action, const std::function<void()>& check = {}) {
        // The script stays in force until the function returns, so it answers whatever dialog the
        // action opens.
        ScriptedDialogs scripted(script);
        // The state is taken after the script is in place and before the action. Comparing saved
        // bytes catches a change in any part of the document that is saved, not just in the mark
        // under test.
        const auto before = doc.Save();
        const int32_t steps = doc.history.GetUndoCount();
        action();
        if (!changes) {
            EXPECT_EQ(doc.Save(), before);
            EXPECT_EQ(doc.history.GetUndoCount(), steps);
            return;
        }
        // A step that left the bytes alone would pass the count below and the undo comparison, so
        // the change itself is checked first.
        EXPECT_NE(doc.Save(), before);
        EXPECT_EQ(doc.history.GetUndoCount(), steps + 1);
        if (check)
            check();
        // The check runs before this undo, while the new mark still exists. The undo leaves the
        // document as it was, so several calls in one test start from the same state.
        ASSERT_TRUE(doc.history.Undo());
        // The document lays the score out again after every undo, and its view re-reads the layout.
        doc.score->Repaginate(nullptr);
        // The order matters: the editor must read the layout that Repaginate has just made, not
        // the one from before the undo.
        editor->SyncWithScore();
        EXPECT_EQ(doc.Save(), before);
    }

    // Members are destroyed in reverse order, so the editor goes before the view and the document
    // it was opened on.
    treefix::TreeDocument doc;
    bvtest::NoPrefsView view;
    std::unique_ptr<CScoreEditor> editor;
    CScoreEditorDialogs dialogs;
};

// The point is taken once and serves both calls, which works because neither leaves the score
// changed.
TEST_F(EditorMarks, TempoMarkIsInsertedAsOneStep) {
    const int32_t x = PointAtFirstMeasure();
    const auto cancel = [](CScoreDialog&) { return IDCANCEL; };
    CheckOneStepOrNothing(cancel, false, [&] { editor->InsertTempoMark(x, false); });
    // The half is picked before the number is typed, as a change of beat converts the number: 60
    // typed first would become 30 once the half was picked.
    const auto halfAt60 = [](CScoreDialog& d) {
        auto& tempo = static_cast<CTempoDlg&>(d);
        tempo.OnBaseNoteChanged(3);
        tempo.SetDlgItemText(CTempoDlg::IDC_TEMPO, "60");
        return tempo.PressOK();
    };
    CheckOneStepOrNothing(
        halfAt60, true, [&] { editor->InsertTempoMark(x, false); },
        [&] {
            // The search covers the first measure alone, so a mark put into another measure fails
            // the count. Asserting the size protects the indexing below.
            const auto marks = Find<CTempoMarkChunk>(FirstMeasure());
            ASSERT_EQ(marks.size(), 1u);
            EXPECT_EQ(marks[0]->GetNoteValue(), 3);
            EXPECT_EQ(marks[0]->GetDots(), 0);
            EXPECT_EQ(marks[0]->GetBpm(), 60);
            EXPECT_TRUE(marks[0]->IsVisible());
            EXPECT_EQ(doc.history.GetCurrent()->captionId, 44096);
        });
}

TEST_F(EditorMarks, ExpressionIsInsertedOrChangedAsOneStep) {
    // The expression dialog reads a dictionary from the user's data, so the test's own data home
    // has to exist before the first dialog opens.
    UserDataHome home;
    const int32_t x = PointAtFirstMeasure();
    // Makes a script that types the given text and presses OK. The script keeps the bare pointer,
    // which is fine for the string literals passed here because they live as long as the program.
    auto typing = [](const char* text) {
        return [text](CScoreDialog& d) {
            auto& dialog = static_cast<CExpressionDlg&>(d);
            dialog.TextBox()->setEditText(QString::fromUtf8(text));
            return dialog.PressOK();
        };
    };
    // OK with an empty text counts as no change: no expression is inserted and no undo step is
    // made.
    CheckOneStepOrNothing(typing(""), false, [&] { editor->EditExpression(x, nullptr); });
    CheckOneStepOrNothing([](CScoreDialog&) { return IDCANCEL; }, false,
                          [&] { editor->EditExpression(x, nullptr); });
    // A null expression asks for a new one at the point; the call further down passes an existing
    // expression and changes that one.
    CheckOneStepOrNothing(
        typing("dolce"), true, [&] { editor->EditExpression(x, nullptr); },
        [&] {
            const auto found = Find<CExpressionChunk>(FirstMeasure());
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0]->GetText(), "dolce");
            EXPECT_EQ(doc.history.GetCurrent()->captionId, 44189);
        });
    // An existing expression opens with its text and takes the new one.
    {
        // This insertion is made outside CheckOneStepOrNothing because that helper undoes its
        // work, and the next part needs an expression that stays.
        ScriptedDialogs scripted(typing("dolce"));
        editor->EditExpression(x, nullptr);
    }
    // With at(), a missing expression ends the test with an exception instead of reading past an
    // empty vector.
    CExpressionChunk* expression = Find<CExpressionChunk>(FirstMeasure()).at(0);
    CheckOneStepOrNothing(
        [](CScoreDialog& d) {
            auto& dialog = static_cast<CExpressionDlg&>(d);
            EXPECT_EQ(dialog.TextBox()->currentText(), "dolce");
            dialog.TextBox()->setEditText("espressivo");
            return dialog.PressOK();
        },
        true, [&] { editor->EditExpression(x, expression); },
        [&] {
            // The text is read through the pointer taken before the edit, so the edit has to
            // change the expression in place, not replace it by a new chunk. Its step also has a
            // caption of its own, different from that of an insertion.
            EXPECT_EQ(expression->GetText(), "espressivo");
            EXPECT_EQ(doc.history.GetCurrent()->captionId, 44190);
        });
}

// The number an ending barline stores is a mask, one bit for each ending, and not a single ending
// number.
TEST_F(EditorMarks, EndingNumbersAreStoredAsOneStep) {
    CBarlineChunk* barline = FirstMeasure()->GetSystem()->GetEndBarline();
    ASSERT_NE(barline, nullptr);
    CheckOneStepOrNothing([](CScoreDialog&) { return IDCANCEL; }, false,
                          [&] { editor->AltRepeatNumberDialog(barline); });
    CheckOneStepOrNothing(
        [](CScoreDialog& d) {
            d.CheckDlgButton(CAltEndRepDlg::IDC_ENDING_1, 1);
            // The boxes have consecutive ids, so adding 2 reaches the third ending. The first and
            // the third give 1 + 4 = 5.
            d.CheckDlgButton(CAltEndRepDlg::IDC_ENDING_1 + 2, 1);
            return d.PressOK();
        },
        true, [&] { editor->AltRepeatNumberDialog(barline); },
        [&] {
            EXPECT_EQ(barline->GetAltNumber(), 5);
            EXPECT_EQ(doc.history.GetCurrent()->captionId, 44122);
        });
}

TEST_F(EditorMarks, AddEmptyPagesAppendsLinesOfEmptyMeasuresAsOneStep) {
    CSystemManager* manager = doc.score->GetPart(0)->GetSystemManager();
    // Taken before any change, this count is also the index of the first system that gets
    // appended.
    const int systems = manager->GetSystemCount();
    CheckOneStepOrNothing([](CScoreDialog&) { return IDCANCEL; }, false, [&] { editor->AddEmptyPages(); });
    CheckOneStepOrNothing(
        [](CScoreDialog& d) {
            d.SetDlgItemText(CAddEmptyPagesDlg::IDC_SYSTEMS, "2");
            d.SetDlgItemText(CAddEmptyPagesDlg::IDC_MEASURES, "3");
            return d.PressOK();
        },
        true, [&] { editor->AddEmptyPages(); },
        [&] {
            // The typed numbers multiply: 2 systems of 3 measures make the manager's count grow by
            // 6, not by 2. A wrong count has to stop here, because the loop below asks for systems
            // by these indexes.
            ASSERT_EQ(manager->GetSystemCount(), systems + 6);
            // Systems from the old count onwards are looked at, so the music already in the score
            // does not matter. Measures on ossia staves may hold chunks; the others have to be
            // empty.
            for (int k = systems; k < systems + 6; ++k)
                for (int m = 0; m < manager->GetSystem(k)->GetMeasureCount(); ++m)
                    EXPECT_TRUE(manager->GetSystem(k)->GetMeasure(m)->Chunks().empty() ||
                                manager->GetSystem(k)->GetMeasure(m)->GetStaff()->IsOssia())
                        << "system " << k;
            EXPECT_EQ(doc.history.GetCurrent()->captionId, 44165);
        });
}

TEST_F(EditorMarks, FormatScoreChangesWhatIsTickedAsOneStep) {
    CPart* part = doc.score->GetPart(0);
    CSystemManager* manager = part->GetSystemManager();
    CheckOneStepOrNothing([](CScoreDialog&) { return IDCANCEL; }, false, [&] { editor->FormatScore(); });
    // The distance is read before the dialog opens, to be compared later with what OK leaves.
    const int32_t between = manager->GetSystem(0)->GetFavSysParam(0);
    // Without the metric preference the lengths are in inches: 1 inch is 9144 units. "Between systems"
    // is left as shown and keeps its exact value.
    CheckOneStepOrNothing(
        [](CScoreDialog& d) {
            // The dialog reads a group of fields when its box is ticked, so the ticks are needed
            // for the typed lengths to count.
            d.CheckDlgButton(CFormatScoreDlg::IDC_SETUP_SPACING, 1);
            d.SetDlgItemText(CFormatScoreDlg::IDC_OVER_STAFF, "1");
            d.SetDlgItemText(CFormatScoreDlg::IDC_BELOW_STAFF, "0.5");
            d.CheckDlgButton(CFormatScoreDlg::IDC_SETUP_INDENTS, 1);
            d.SetDlgItemText(CFormatScoreDlg::IDC_INDENT, "0.25");
            return d.PressOK();
        },
        true, [&] { editor->FormatScore(); },
        [&] {
            for (int k = 0; k < manager->GetSystemCount(); ++k) {
                const CSystem* system = manager->GetSystem(k);
                // Shown lengths are rounded, so reading an untouched field back could shift it: in
                // centimetres 4000 units show as 1.111, which would come back as 3999.6.
                EXPECT_EQ(system->GetFavSysParam(0), between) << k;
                // The indent belongs to the first system alone: 0.25 * 9144 = 2286 there and 0 in
                // all the others.
                EXPECT_EQ(system->GetFavSysParam(1), k == 0 ? 2286 : 0) << k;
                // The space over the staff is 1 * 9144, and the space below it in the next line is
                // 0.5 * 9144 = 4572. Both are read from the first measure of each system.
                EXPECT_EQ(system->GetMeasure(0)->GetParam(0), 9144) << k;
                EXPECT_EQ(system->GetMeasure(0)->GetParam(1), 4572) << k;
            }
            EXPECT_EQ(doc.history.GetCurrent()->captionId, 44166);
        });
}

// The editor's dialogs with "Document Page Setup" answered by the test, and a view that records the
// document's busy flag.
struct PageSetupAnswer : CScoreEditorDialogs {
    // Stands in for the modal dialog. What the editor offered is copied first, then changed in
    // place through the reference unless the answer is Cancel, so the caller gets untouched values
    // back on Cancel.
    int AskPageSetup(CPageSetupValues& values) override {
        seen = values;
        if (answer != CPageSetupValues::kCancel)
            change(values);
        return answer;
    }
    // Cancel is the starting answer, so a test has to ask for a change explicitly.
    int answer = CPageSetupValues::kCancel;
    // The default does nothing but is callable; an empty std::function would throw when called.
    std::function<void(CPageSetupValues&)> change = [](CPageSetupValues&) {};
    // The values as they came in, before `change` touched them.
    CPageSetupValues seen;
};
// Keeps each setting of the flag in order, so a test can tell one busy period, {true, false}, from
// none or from several.
struct BusyView : bvtest::NoPrefsView {
    void SetDocumentBusy(bool busy) override { changes.push_back(busy); }
    std::vector<bool> changes;
};

// OK and Apply give the part the page formats as one step "Page settings" on a busy worker; Apply asks
// to stay in the preview; Cancel changes nothing.
TEST(PageSetupCommand, OkAndApplyGiveThePartItsPageFormatsAsOneStep) {
    treefix::TreeDocument doc;
    BusyView view;
    // Declared after the document and the view, so it is destroyed before them.
    std::unique_ptr<CScoreEditor> editor;
    ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor));
    PageSetupAnswer dialogs;
    SetScoreEditorDialogs(&dialogs);
    CPart* part = doc.score->GetPart(0);
    // Acts as the user who switches to loose leaves and widens the left margin by 1800. The
    // template format is edited as a local copy, so it has to be put back with SetTemplateFormat
    // to take effect.
    const auto wider = [](CPageSetupValues& v) {
        v.formats.SetMode(CPageFormatList::kLooseLeaf);
        CPageFormat format = v.formats.GetTemplateFormat(0);
        format.leftMargin += 1800;
        v.formats.SetTemplateFormat(0, format);
        v.minimizeReformatting = false;
    };
    dialogs.change = wider;
    const auto before = doc.Save();
    // The answer is still Cancel. True means the command is finished, which holds for Cancel and
    // OK; Apply gives false.
    EXPECT_TRUE(editor->PageSetup());
    EXPECT_EQ(doc.Save(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), 0);
    // The values are filled in before the dialog is asked, so they can be checked even after
    // Cancel.
    EXPECT_EQ(dialogs.seen.partCount, doc.score->GetPartCount());
    // No busy period at all: Cancel must return before any worker is started.
    EXPECT_TRUE(view.changes.empty());
    // Each round undoes its own step at the end, so OK and Apply start from the same document and
    // both must bring the undo count to exactly 1.
    for (int answer : {CPageSetupValues::kOK, CPageSetupValues::kApply}) {
        SCOPED_TRACE(answer);
        dialogs.answer = answer;
        view.changes.clear();
        // Read before the command, as the expected margin is this value plus the 1800 added by the
        // script.
        const int32_t leftMargin = part->PageFormats().GetTemplateFormat(0).leftMargin;
        EXPECT_EQ(editor->PageSetup(), answer == CPageSetupValues::kOK);
        EXPECT_EQ(view.changes, (std::vector<bool>{true, false})) << "busy while the worker runs";
        EXPECT_EQ(part->PageFormats().GetMode(), CPageFormatList::kLooseLeaf);
        EXPECT_EQ(part->PageFormats().GetTemplateFormat(0).leftMargin, leftMargin + 1800);
        // The page's own format is checked besides the part's list: the list alone could be right
        // while the pages still had the old layout.
        EXPECT_EQ(doc.score->GetPage(0)->GetFormat().leftMargin, leftMargin + 1800) << "laid out again";
        EXPECT_EQ(doc.history.GetUndoCount(), 1);
        EXPECT_EQ(doc.history.GetCurrent()->captionId, 44135);
        ASSERT_TRUE(doc.history.Undo());
        doc.score->Repaginate(nullptr);
        editor->SyncWithScore();
        EXPECT_EQ(doc.Save(), before);
    }
    // The dialogs are a local object here, so the program's pointer to them is cleared before they
    // go out of scope.
    SetScoreEditorDialogs(nullptr);
}

// The program's preferences with their defaults, for one test.
struct ProgramPrefs : IPropertiesOwner {
    // The former owner is remembered before it is replaced, and the preferences are defined before
    // this object becomes the owner, so nobody can look one up that does not exist yet.
    ProgramPrefs() {
        previous = GetProgramOwner();
        DefineProgramPreferences(*this);
        SetProgramOwner(this);
    }
    // Puts the former owner back, so that the preferences one test changes do not reach the next.
    ~ProgramPrefs() override { SetProgramOwner(previous); }
    // Borrowed, not owned; it may be null if there was no owner before.
    IPropertiesOwner* previous = nullptr;
};

// The editor's dialogs with "Unify Score" answered by the test.
struct UnifyAnswer : CScoreEditorDialogs {
    // The box is answered whatever button is pressed, but the options are handed over on OK alone.
    // The incoming state of the box is noted before it is overwritten.
    bool AskUnifyScore(CUnifyScoreValues& values) override {
        seenLaunch = values.launchAfterRecognition;
        values.launchAfterRecognition = launch;
        if (ok)
            values.options = options;
        return ok;
    }
    // False stands for Cancel, which is what the first half of the test relies on.
    bool ok = false;
    bool launch = true;
    CUnifyScoreOptions options;
    // The state of the box that the editor offered, that is, the preference as it was when the
    // dialog opened.
    bool seenLaunch = false;
};

// Counts the measures for which GetOwnKeySignature gives a signature, over all systems. A
// signature written on two staves counts twice, so the result can be compared with the number of
// staves.
int KeySignatureCount(const CPart& part) {
    int count = 0;
    const CSystemManager* manager = part.GetSystemManager();
    for (int s = 0; s < manager->GetSystemCount(); ++s)
        for (int k = 0; k < manager->GetSystem(s)->GetMeasureCount(); ++k)
            count += manager->GetSystem(s)->GetMeasure(k)->GetOwnKeySignature() != nullptr ? 1 : 0;
    return count;
}

// Unify Score makes the part's signatures consistent on the busy worker, as one step "Unify Score" whose
// undo gives the bytes back; Cancel changes nothing. OK and Cancel alike keep the box's answer whether it
// comes up after the next recognition.
TEST(UnifyScoreCommand, OkUnifiesOnTheBusyWorkerAsOneStepAndBothAnswersKeepTheBox) {
    // Declared first and so destroyed last: the program's preferences outlast the editor and the
    // document that may use them.
    ProgramPrefs prefs;
    treefix::TreeDocument doc;
    BusyView view;
    std::unique_ptr<CScoreEditor> editor;
    ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor));
    UnifyAnswer dialogs;
    SetScoreEditorDialogs(&dialogs);
    const CPart& part = *doc.score->GetPart(0);
    const int keys = KeySignatureCount(part);
    const auto before = doc.Save();
    // The default has to be on, or switching it off through Cancel below would prove nothing.
    ASSERT_TRUE(prefs.GetPrefBool(ProgPref::kUnifyAfterRecognition));
    dialogs.launch = false;
    editor->UnifyScore();
    // The dialog was offered the preference's value, true, before the test answered false.
    EXPECT_TRUE(dialogs.seenLaunch);
    EXPECT_FALSE(prefs.GetPrefBool(ProgPref::kUnifyAfterRecognition)) << "kept on Cancel";
    EXPECT_EQ(doc.Save(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), 0);
    EXPECT_TRUE(view.changes.empty());

    // One key signature for each staff, its first: the key change goes.
    dialogs.ok = true;
    dialogs.launch = true;
    dialogs.options.unifyKeys = true;
    dialogs.options.keysFromFirstMeasure = true;
    editor->UnifyScore();
    // The second dialog opens with the false that Cancel kept, so the preference itself made the
    // round trip.
    EXPECT_FALSE(dialogs.seenLaunch);
    EXPECT_TRUE(prefs.GetPrefBool(ProgPref::kUnifyAfterRecognition)) << "kept on OK";
    EXPECT_EQ(view.changes, (std::vector<bool>{true, false})) << "busy while the worker runs";
    // This shows that the score had more signatures than it needs. Without it the next comparison
    // could hold for a score in which nothing was removed.
    EXPECT_LT(KeySignatureCount(part), keys);
    // One signature for each staff is left, so the total equals the number of staves.
    EXPECT_EQ(KeySignatureCount(part), part.GetSystemManager()->GetStaffCount());
    EXPECT_EQ(doc.history.GetUndoCount(), 1);
    EXPECT_EQ(doc.history.GetCurrent()->captionId, 44157);
    ASSERT_TRUE(doc.history.Undo());
    doc.score->Repaginate(nullptr);
    editor->SyncWithScore();
    EXPECT_EQ(doc.Save(), before);
    SetScoreEditorDialogs(nullptr);
}

TEST_F(EditorMarks, HeaderChangesTitleComposerNameAndFlagsAsOneStep) {
    CPart* part = doc.score->GetPart(0);
    // A copy, not a reference: it has to keep the styles as they were before the dialog, for the
    // comparison after OK.
    const CETextStyleMgr styles = doc.score->TextStyles();
    CheckOneStepOrNothing([](CScoreDialog&) { return IDCANCEL; }, false, [&] { editor->EditScoreHeader(); });
    CheckOneStepOrNothing(
        [&](CScoreDialog& d) {
            EXPECT_EQ(d.GetDlgItemText(CFirstPageDlg::IDC_PART_NAME), part->GetName());
            d.CheckDlgButton(CFirstPageDlg::IDC_SHOW_TITLE, 1);
            d.SetDlgItemText(CFirstPageDlg::IDC_TITLE, "Nocturne");
            d.CheckDlgButton(CFirstPageDlg::IDC_SHOW_COMPOSER, 0);
            // A composer is typed while the box for showing it is off. Text and flag are
            // independent, so the name must be stored and the flag still be 0.
            d.SetDlgItemText(CFirstPageDlg::IDC_COMPOSER, "Anon");
            d.SetDlgItemText(CFirstPageDlg::IDC_PART_NAME, "Piano");
            return d.PressOK();
        },
        true, [&] { editor->EditScoreHeader(); },
        [&] {
            EXPECT_EQ(doc.score->GetTitle(), "Nocturne");
            EXPECT_EQ(doc.score->GetComposer(), "Anon");
            EXPECT_EQ(part->GetName(), "Piano");
            EXPECT_EQ(part->GetParam(CPart::kParamShowTitle), 1);
            EXPECT_EQ(part->GetParam(CPart::kParamShowComposer), 0);
            // Fonts nobody changed keep their records byte for byte.
            EXPECT_TRUE(doc.score->TextStyles() == styles);
            EXPECT_EQ(doc.history.GetCurrent()->captionId, 44103);
        });
}

// --- the expression dictionary
// -------------------------------------------------------------------------------

TEST(ExpressionDictionary, ReadsEntriesMarkersAndShortLines) {
    CExpressionDictionary d;
    // Of the nine lines three are markers, and "p|q" is too short to count, which leaves five
    // entries. Text before the first marker is Italian, and markers are matched without regard to
    // case.
    const std::string text = "  Allegro|cheerful, fast  \n"
                             "p|q\n"
                             "@ENGLISH\n"
                             "Slowly|slow\n"
                             "@latin\n"
                             "a line without a bar\r\n"
                             "@German\n"
                             "Langsam|slow|er\n"
                             "Zart|";
    ASSERT_EQ(d.Parse(text), CExpressionDictionary::Status::ok);
    const auto& e = d.Entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].language, CExpressionDictionary::kItalian);
    // The spaces at both ends of the line are gone from the term and the meaning.
    EXPECT_EQ(e[0].term, "Allegro");
    EXPECT_EQ(e[0].meaning, "cheerful, fast");
    EXPECT_EQ(e[1].language, CExpressionDictionary::kEnglish);
    // An unknown marker leaves the language as it was.
    EXPECT_EQ(e[2].language, CExpressionDictionary::kEnglish);
    // Without a bar the whole line becomes the meaning and the term stays empty. The carriage
    // return before the line end is dropped.
    EXPECT_EQ(e[2].term, "");
    EXPECT_EQ(e[2].meaning, "a line without a bar");
    EXPECT_EQ(e[3].language, CExpressionDictionary::kGerman);
    // The first bar divides the line; a later one is part of the meaning.
    EXPECT_EQ(e[3].meaning, "slow|er");
    // The last line needs no line end, and an empty meaning after the bar is allowed.
    EXPECT_EQ(e[4].term, "Zart");
    // Terms are found whatever the case of their letters. A term that is not there gives Italian
    // as its language, and an empty term gives an empty meaning.
    EXPECT_EQ(d.MeaningOf("ALLEGRO"), "cheerful, fast");
    EXPECT_EQ(d.LanguageOf("zart"), CExpressionDictionary::kGerman);
    EXPECT_EQ(d.LanguageOf("nothing"), CExpressionDictionary::kItalian);
    EXPECT_EQ(d.MeaningOf(""), "");
}

TEST(ExpressionDictionary, LongLinesAreCutAndForeignBytesRefused) {
    CExpressionDictionary d;
    const std::string long_line = "Lento|" + std::string(5000, 'x') + "\nPresto|fast\n";
    ASSERT_EQ(d.Parse(long_line), CExpressionDictionary::Status::ok);
    ASSERT_EQ(d.Entries().size(), 2u);
    // The limit covers the whole line, so the 6 bytes of "Lento|" come off what is left for the
    // meaning. The cut-off rest is dropped and does not turn into an entry, as the count of two
    // shows.
    EXPECT_EQ(d.Entries()[0].meaning.size(), CExpressionDictionary::kMaxLineBytes - 6);
    // Windows-1252 text is read as such.
    ASSERT_EQ(d.Parse("@french\nAnim\xE9|animated\n"), CExpressionDictionary::Status::ok);
    // The single byte E9 comes out as the two UTF-8 bytes C3 A9, so entries hold UTF-8 whatever
    // encoding the file had.
    EXPECT_EQ(d.Entries().at(0).term, "Anim\xC3\xA9");
    // The first text needs its explicit length: built from the pointer alone, the string would end
    // at the zero byte and be just "BVZ".
    for (std::string bad : {std::string("BVZ\0\x01\x02 binary", 14), std::string("\x89PNG\r\n\x1A\n")}) {
        EXPECT_EQ(d.Parse(bad), CExpressionDictionary::Status::damaged);
        // A refused text also clears what an earlier Parse had read, so the French entry from
        // above must be gone.
        EXPECT_TRUE(d.Entries().empty());
    }
}

TEST(ExpressionDictionary, ADamagedUserFileIsReportedOnceAndTheDefaultsServe) {
    UserDataHome home;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    home.Write(QByteArray("\x00\x01garbage\x02", 10));
    // Whether the damage was reported is remembered beyond a single dialog, so this and the
    // recorded messages are cleared first; otherwise an earlier test could decide the count.
    CExpressionDlg::ForgetReportedDamage();
    bvtest::Responder().Clear();
    // Both dialogs meet the same damaged file and must both work with the built-in entries, yet
    // one message is expected for the two together.
    for (int run = 0; run < 2; ++run) {
        CExpressionDlg dialog;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Dictionary().MeaningOf("allegro"), "cheerful, fast") << run;
        EXPECT_GT(dialog.TextBox()->count(), 10) << run;
    }
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("expressions.dat"), std::string::npos);
}

TEST(ExpressionDialog, TextChoosesTheLanguageWhichStaysForTheNextDialog) {
    UserDataHome home;
    // One term for each language, so the number of items in the list and the definition shown tell
    // which language is chosen.
    home.Write("@italian\nlento|slow\n@german\nAllegro|lustig\n@english\nSlowly|slow\n");
    // The language is shared by all expression dialogs and outlives them, so the test sets its
    // starting value itself.
    CurrentExpressionLanguage() = CExpressionDictionary::kItalian;
    {
        CExpressionDlg dialog;
        dialog.expressionText = "allegro";
        dialog.OnInitDialog();
        // The text is found as the German "Allegro" despite its small letter, and this wins over
        // the Italian set above. The language buttons have consecutive ids, with German at 1 and
        // English at 3 after Italian.
        EXPECT_TRUE(dialog.IsDlgButtonChecked(CExpressionDlg::IDC_ITALIAN + 1));
        EXPECT_EQ(dialog.GetDlgItemText(CExpressionDlg::IDC_DEFINITION), "lustig");
        EXPECT_EQ(dialog.TextBox()->count(), 1);
        dialog.OnLanguage(CExpressionDictionary::kEnglish);
        // Another language changes the list of terms but leaves the text in the box alone.
        EXPECT_EQ(dialog.TextBox()->currentText(), "allegro");
        ASSERT_EQ(dialog.TextBox()->count(), 1);
        // Position 0 is "Slowly", the one English term, so its meaning appears.
        dialog.OnItemPicked(0);
        EXPECT_EQ(dialog.GetDlgItemText(CExpressionDlg::IDC_DEFINITION), "slow");
        // A text in no dictionary clears the definition but is still accepted by OK as the
        // expression.
        dialog.TextBox()->setEditText("no such term");
        EXPECT_EQ(dialog.GetDlgItemText(CExpressionDlg::IDC_DEFINITION), "");
        ASSERT_EQ(dialog.PressOK(), IDOK);
        EXPECT_EQ(dialog.expressionText, "no such term");
    }
    CExpressionDlg next;
    next.OnInitDialog();
    // This dialog has no text that could choose a language, so it opens with English, the last one
    // chosen in the dialog before.
    EXPECT_TRUE(next.IsDlgButtonChecked(CExpressionDlg::IDC_ITALIAN + 3));
}

// --- the small dialogs
// ---------------------------------------------------------------------------------------

TEST(SmallScoreDialogs, EndingCheckBoxesAreTheMaskBits) {
    CAltEndRepDlg dialog;
    // Binary 1000 0010: bits 1 and 7, that is, the second and the eighth box.
    dialog.endingMask = 0x82;
    dialog.OnInitDialog();
    for (int k = 0; k < CAltEndRepDlg::kEndings; ++k)
        EXPECT_EQ(dialog.IsDlgButtonChecked(CAltEndRepDlg::IDC_ENDING_1 + k), k == 1 || k == 7) << k;
    dialog.CheckDlgButton(CAltEndRepDlg::IDC_ENDING_1 + 1, 0);
    dialog.CheckDlgButton(CAltEndRepDlg::IDC_ENDING_1, 1);
    ASSERT_EQ(dialog.PressOK(), IDOK);
    // Bit 1 is taken away and bit 0 added: 0x82 - 2 + 1 = 0x81. Bit 7, which nobody touched, is
    // kept.
    EXPECT_EQ(dialog.endingMask, 0x81);
}

TEST(SmallScoreDialogs, OutOfRangeCountsAreRefusedAndChangeNothing) {
    struct Case {
        // The field that is typed into; the other one keeps its default and must not be the cause
        // of a refusal.
        int id;
        const char* typed;
        bool accepted;
    } cases[] = {
        {CAddEmptyPagesDlg::IDC_SYSTEMS, "0", false},   {CAddEmptyPagesDlg::IDC_SYSTEMS, "1", true},
        {CAddEmptyPagesDlg::IDC_SYSTEMS, "100", true},  {CAddEmptyPagesDlg::IDC_SYSTEMS, "101", false},
        {CAddEmptyPagesDlg::IDC_MEASURES, "0", false},  {CAddEmptyPagesDlg::IDC_MEASURES, "10", true},
        {CAddEmptyPagesDlg::IDC_MEASURES, "11", false}, {CAddEmptyPagesDlg::IDC_MEASURES, "x", false},
    };
    for (const Case& c : cases) {
        bvtest::Responder().Clear();
        CAddEmptyPagesDlg dialog;
        dialog.OnInitDialog();
        dialog.SetDlgItemText(c.id, c.typed);
        // Zero means that OK was refused and the dialog stays open, unlike IDCANCEL, which would
        // end it.
        EXPECT_EQ(dialog.PressOK(), c.accepted ? IDOK : 0) << c.id << " " << c.typed;
        const int value =
            c.id == CAddEmptyPagesDlg::IDC_SYSTEMS ? dialog.systemCount : dialog.measuresPerSystem;
        // Both counts start at 3. After a refusal the member must still be 3, so the typed number
        // is checked before it is stored.
        EXPECT_EQ(value, c.accepted ? std::atoi(c.typed) : 3) << c.typed;
        const auto shown = bvtest::Responder().Messages();
        ASSERT_EQ(shown.size(), c.accepted ? 0u : 1u) << c.typed;
        if (!c.accepted) {
            // Searching backwards from position 0 can match at the very start alone, so this tests
            // for a prefix. The upper limit is left out because it differs: 100 systems, 10
            // measures.
            EXPECT_EQ(shown[0].text.rfind("Please enter an integer between 1 and ", 0), 0u) << shown[0].text;
        }
    }
}

TEST(SmallScoreDialogs, FormatScoreShowsUnitsAndReadsOnlyTickedFields) {
    // Inches divide by 9144, so 4572 is 0.5. Centimetres divide by 9144 / 2.54 = 3600, so 4000 is
    // 1.1111, rounded to three decimals.
    EXPECT_DOUBLE_EQ(CFormatScoreDlg::ToUnit(4572, false), 0.5);
    EXPECT_DOUBLE_EQ(CFormatScoreDlg::ToUnit(4000, true), 1.111);
    CFormatScoreDlg dialog;
    dialog.unitText = "cm";
    dialog.measuresPerSystem = 4;
    dialog.overStaff = 1.111;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetDlgItemText(CFormatScoreDlg::IDC_OVER_STAFF), "1.111");
    EXPECT_EQ(dialog.GetDlgItemText(CFormatScoreDlg::IDC_FIRST_UNIT), "[cm]");
    // The fields of a group follow its box, which is off when the dialog opens.
    EXPECT_FALSE(dialog.GetDlgItem(CFormatScoreDlg::IDC_OVER_STAFF)->isEnabled());
    // A field whose box is not ticked is not read.
    dialog.SetDlgItemText(CFormatScoreDlg::IDC_OVER_STAFF, "junk");
    EXPECT_EQ(dialog.PressOK(), IDOK);
    dialog.CheckDlgButton(CFormatScoreDlg::IDC_SETUP_SPACING, 1);
    EXPECT_TRUE(dialog.GetDlgItem(CFormatScoreDlg::IDC_OVER_STAFF)->isEnabled());
    // Besides plain junk and numbers outside the range, "inf" and "nan" matter: common number
    // parsers accept both, and NaN answers false to every less-than or greater-than test.
    for (const char* bad : {"junk", "-1", "101", "inf", "nan"}) {
        bvtest::Responder().Clear();
        dialog.SetDlgItemText(CFormatScoreDlg::IDC_OVER_STAFF, bad);
        EXPECT_EQ(dialog.PressOK(), 0) << bad;
        EXPECT_EQ(bvtest::Responder().Messages().size(), 1u) << bad;
        // The box on screen is ticked, but the member stays false: no value is taken over until
        // the fields have passed their checks.
        EXPECT_FALSE(dialog.setupSpacing);
        EXPECT_DOUBLE_EQ(dialog.overStaff, 1.111);
    }
    // The same dialog is used after the refusals, so a good number must be enough to go on.
    dialog.SetDlgItemText(CFormatScoreDlg::IDC_OVER_STAFF, "2.5");
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_TRUE(dialog.setupSpacing);
    EXPECT_DOUBLE_EQ(dialog.overStaff, 2.5);
}

TEST(SmallScoreDialogs, HeaderTicksTitleOnItsFirstLetter) {
    CFirstPageDlg dialog;
    dialog.OnInitDialog();
    auto* title = static_cast<QLineEdit*>(dialog.GetDlgItem(CFirstPageDlg::IDC_TITLE));
    title->setFocus();
    // A real key press is needed here, since the box reacts to the user's typing in the title.
    QTest::keyClick(title, Qt::Key_S);
    EXPECT_TRUE(dialog.IsDlgButtonChecked(CFirstPageDlg::IDC_SHOW_TITLE));
    QTest::keyClick(title, Qt::Key_Backspace);
    // Emptying the title again does not take the tick back, so OK returns showTitle as true with
    // an empty title.
    EXPECT_TRUE(dialog.IsDlgButtonChecked(CFirstPageDlg::IDC_SHOW_TITLE));
    EXPECT_FALSE(dialog.IsDlgButtonChecked(CFirstPageDlg::IDC_SHOW_COMPOSER));
    dialog.SetDlgItemText(CFirstPageDlg::IDC_COMPOSER, "Anon");
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_TRUE(dialog.showTitle);
    EXPECT_EQ(dialog.composer, "Anon");
}

TEST(SmallScoreDialogs, GoToClampsAndRemembersTheKind) {
    // The kind is shared by all these dialogs. No range is filled in for parts below, so the
    // dialog has to fall back to pages.
    CGotoDlg::CurrentKind() = CGotoDlg::kPart;
    CGotoDlg dialog;
    // The three numbers are first, last and current.
    dialog.locations[CGotoDlg::kPage] = {1, 10, 3};
    dialog.locations[CGotoDlg::kMeasure] = {1, 40, 5};
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.IsDlgButtonChecked(CGotoDlg::IDC_PAGE));
    EXPECT_EQ(dialog.GetDlgItemText(CGotoDlg::IDC_RANGE), "1 ... 10");
    dialog.SetDlgItemText(CGotoDlg::IDC_NUMBER, "12");
    // Leaving a kind stores its number, clamped to the range: the 12 typed for the page is kept as
    // 10 and is seen again on the way back.
    dialog.OnKindChosen(CGotoDlg::kMeasure);
    EXPECT_EQ(dialog.GetDlgItemText(CGotoDlg::IDC_NUMBER), "5");
    dialog.OnKindChosen(CGotoDlg::kPage);
    EXPECT_EQ(dialog.GetDlgItemText(CGotoDlg::IDC_NUMBER), "10");
    dialog.SetDlgItemText(CGotoDlg::IDC_NUMBER, "-4");
    ASSERT_EQ(dialog.PressOK(), IDOK);
    // OK clamps as the change of kind does, here from -4 up to the first page, 1.
    EXPECT_EQ(dialog.locations[CGotoDlg::kPage].current, 1);

    // The argument is a kind plus one, and it chooses the kind to open with. It wins even though
    // no range was filled in for measures.
    CGotoDlg pending(1 + CGotoDlg::kMeasure);
    pending.OnInitDialog();
    EXPECT_TRUE(pending.IsDlgButtonChecked(CGotoDlg::IDC_MEASURE));
}

TEST(SmallScoreDialogs, PartNameRefusesMoreThanSixtyFourCharacters) {
    CPartNameDlg dialog;
    dialog.partName = "Violin";
    dialog.OnInitDialog();
    // One character over the limit. OK refuses the name as a whole and does not shorten it, so the
    // old name stays; 64 characters are still accepted.
    dialog.SetDlgItemText(CPartNameDlg::IDC_NAME, std::string(65, 'a'));
    EXPECT_EQ(dialog.PressOK(), 0);
    EXPECT_EQ(dialog.partName, "Violin");
    dialog.SetDlgItemText(CPartNameDlg::IDC_NAME, std::string(64, 'a'));
    EXPECT_EQ(dialog.PressOK(), IDOK);
    EXPECT_EQ(dialog.partName.size(), 64u);
}

TEST(SmallScoreDialogs, UnifyScoreEnablesBasisAndParsingByTheirBoxes) {
    CUnifyScoreDlg dialog;
    dialog.OnInitDialog();
    // The dialog opens with unifying keys on and clefs off, so the choices of basis are enabled
    // and parsing is not.
    EXPECT_TRUE(dialog.IsDlgButtonChecked(CUnifyScoreDlg::IDC_TOPMOST_STAFF));
    EXPECT_TRUE(dialog.GetDlgItem(CUnifyScoreDlg::IDC_FIRST_MEASURE)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(CUnifyScoreDlg::IDC_PARSE_CHANGES)->isEnabled());
    // The two boxes steer different controls: the basis choices follow the keys box, and parsing
    // follows the clefs box.
    dialog.CheckDlgButton(CUnifyScoreDlg::IDC_UNIFY_KEYS, 0);
    dialog.CheckDlgButton(CUnifyScoreDlg::IDC_UNIFY_CLEFS, 1);
    EXPECT_FALSE(dialog.GetDlgItem(CUnifyScoreDlg::IDC_FIRST_MEASURE)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(CUnifyScoreDlg::IDC_TOPMOST_STAFF)->isEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(CUnifyScoreDlg::IDC_PARSE_CHANGES)->isEnabled());
    ASSERT_EQ(dialog.PressOK(), IDOK);
    EXPECT_FALSE(dialog.unifyKeySignatures);
    EXPECT_TRUE(dialog.unifyClefs);
}

// --- the scroll list box
// ------------------------------------------------------------------------------------

TEST(ScrollListBox, LinesWithoutItemDataAnswerMinusOne) {
    CScrollListBox list;
    list.addItem(QStringLiteral("plain")); // not through AddString: no item data
    // AddString answers with the index of the new line; the setters below answer the same way when
    // they succeed.
    ASSERT_EQ(list.AddString(QStringLiteral("a\tb")), 1);
    EXPECT_EQ(list.SetItemEnabled(0, false), -1);
    EXPECT_EQ(list.SetItemColour(0, Qt::red), -1);
    // Three answers are possible: 1 for enabled, 0 for disabled and -1 for a line without data or
    // out of range. Code that takes the result for a bool would read -1 as enabled.
    EXPECT_EQ(list.IsItemEnabled(0), -1);
    EXPECT_EQ(list.IsItemEnabled(5), -1);
    EXPECT_EQ(list.SetItemEnabled(1, false), 1);
    EXPECT_EQ(list.IsItemEnabled(1), 0);
    EXPECT_EQ(list.SetItemColour(1, Qt::red), 1);
    // A replaced text keeps its colour and the selection; the line is enabled again.
    list.setCurrentRow(1);
    EXPECT_EQ(list.ReplaceItemText(1, QStringLiteral("c\td")), 1);
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("c\td"));
    EXPECT_EQ(list.IsItemEnabled(1), 1);
    EXPECT_EQ(list.ReplaceItemText(7, QStringLiteral("x")), -1);
    // The answer is the former margin, or -1 for a negative one, which is refused without effect.
    // So 6 returns the initial 0, and 2 then returns 6.
    EXPECT_EQ(list.SetColumnMargin(-1), -1);
    EXPECT_EQ(list.SetColumnMargin(6), 0);
    EXPECT_EQ(list.SetColumnMargin(2), 6);
    list.SetTabStops({12, 66});
    // Two tab stops divide a line into three columns, numbered 0 to 2, so column 3 below is
    // refused.
    EXPECT_EQ(list.ColumnCount(), 3);
    EXPECT_EQ(list.SetColumnEnabled(2, false), 2);
    EXPECT_EQ(list.SetColumnEnabled(3, false), -1);
}

TEST(ScrollListBox, CellColoursFollowLineColumnAndFlags) {
    CScrollListBox list;
    list.SetTabStops({20});
    list.AddString(QStringLiteral("a\tb"));
    list.SetItemColour(0, Qt::red);
    // Both colours come from the list's own palette, so the expectations hold under any desktop
    // theme.
    const QColor text = list.palette().color(QPalette::WindowText);
    const QColor grey = list.palette().color(QPalette::Disabled, QPalette::WindowText);
    // Without the flag for line colours the red set above is stored but not used.
    EXPECT_EQ(list.CellColour(0, 1, false), text);
    list.SetDrawFlags(CScrollListBox::kLineColours);
    EXPECT_EQ(list.CellColour(0, 1, false), QColor(Qt::red));
    // A line colour of its own wins over the highlight.
    EXPECT_EQ(list.CellColour(0, 1, true), QColor(Qt::red));
    list.SetColumnEnabled(1, false);
    // A disabled column normally wins over the colour of the line.
    EXPECT_EQ(list.CellColour(0, 1, false), grey);
    list.SetDrawFlags(CScrollListBox::kLineColours | CScrollListBox::kLineDecides);
    // With kLineDecides an enabled line overrides its disabled column.
    EXPECT_EQ(list.CellColour(0, 1, false), QColor(Qt::red));
    // A disabled line is then drawn as its column is.
    list.SetItemEnabled(0, false);
    EXPECT_EQ(list.CellColour(0, 0, false), QColor(Qt::red));
    EXPECT_EQ(list.CellColour(0, 1, false), grey);
    list.SetDrawFlags(CScrollListBox::kLineColours);
    // Without kLineDecides a disabled line is grey in every column, even in one that is enabled.
    EXPECT_EQ(list.CellColour(0, 0, false), grey);
    list.setEnabled(false);
    // The line is enabled again, so the grey that follows can come from the disabled list alone.
    list.SetItemEnabled(0, true);
    EXPECT_EQ(list.CellColour(0, 0, false), grey);
}

TEST(ScrollListBox, LongTextsEndInDotsOnlyWithTheFlag) {
    const QFontMetrics metrics(QApplication::font());
    const QString name = QStringLiteral("Violoncello and Contrabass");
    // The width is measured with the font in use and not given in pixels, so the test does not
    // depend on which font the machine has.
    const int width = metrics.horizontalAdvance(QStringLiteral("Violon..."));
    // Without the flag the text comes back whole even though it is wider than the space.
    EXPECT_EQ(CScrollListBox::FitText(name, metrics, width, false), name);
    const QString cut = CScrollListBox::FitText(name, metrics, width, true);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(cut), width);
    // With the three dots taken off, the rest must be an unbroken beginning of the name.
    EXPECT_TRUE(name.startsWith(cut.chopped(3)));
    EXPECT_EQ(CScrollListBox::FitText(QStringLiteral("Oboe"), metrics, width, true), QStringLiteral("Oboe"));
}

TEST(ScrollListBox, KeysAndClicksAreReportedToTheParent) {
    QWidget parent;
    // The parent widget owns the list and deletes it, so there is no delete here.
    auto* list = new CScrollListBox(&parent);
    // The list is moved away from the parent's corner so that its coordinates and the parent's
    // differ; at (0, 0) a missing conversion could go unnoticed.
    list->move(10, 20);
    for (int k = 0; k < 30; ++k)
        list->AddString(QString::number(k));
    std::vector<int> actions;
    QObject::connect(list, &CScrollListBox::scrolled, [&](int action) { actions.push_back(action); });
    QPoint clicked;
    QObject::connect(list, &CScrollListBox::leftButtonDown,
                     [&](Qt::KeyboardModifiers, QPoint point) { clicked = point; });
    parent.show();
    list->setCurrentRow(0);
    // Choosing the row may already report scrolling, and what follows is about the keys.
    actions.clear();
    QTest::keyClick(list, Qt::Key_A);
    ASSERT_FALSE(actions.empty());
    // Keys that do not scroll are reported too: a plain letter arrives as kLineUp. The last action
    // is compared, so more than one report for a key is allowed.
    EXPECT_EQ(actions.back(), CScrollListBox::kLineUp);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(actions.back(), CScrollListBox::kBottom);
    // A scroll area gets its mouse events through the viewport, so the click has to be sent there
    // and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked, list->viewport()->mapTo(&parent, QPoint(5, 5)));
}

// --- fitting their texts
// --------------------------------------------------------------------------------------

TEST(ScoreDialogLayout, EveryDialogFitsItsTextsAtDefaultAndLargerFonts) {
    // Set up before the dialogs so that the expression dialog finds the test's own data home and
    // not the real user's dictionary.
    UserDataHome home;
    CTempoDlg tempo;
    bvtest::ExpectTextsFit(tempo, "Tempo");
    CExpressionDlg expression;
    bvtest::ExpectTextsFit(expression, "Expression");
    CAddEmptyPagesDlg pages;
    bvtest::ExpectTextsFit(pages, "Add empty pages");
    CAltEndRepDlg endings;
    bvtest::ExpectTextsFit(endings, "Repeats");
    CFormatScoreDlg format;
    bvtest::ExpectTextsFit(format, "Format Score");
    CFirstPageDlg header;
    bvtest::ExpectTextsFit(header, "Header");
    CGotoDlg go;
    bvtest::ExpectTextsFit(go, "Go To");
    CPartNameDlg partName;
    bvtest::ExpectTextsFit(partName, "Part Name");
    CUnifyScoreDlg unify;
    bvtest::ExpectTextsFit(unify, "Unify Score");
}

} // namespace
